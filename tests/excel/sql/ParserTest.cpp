// Parsing of the workbook SQL engine's statements, and the first error with its position.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "excel/sql/Parser.h"

using namespace transita::sql;

namespace {

using ::testing::HasSubstr;

// Copies the result into a string of its own before returning: what Value gives back may point
// into `scratch`, and `scratch` ends with this call.
std::string NameOf(const Name& n) {
  std::string scratch;
  return std::string(n.Value(scratch));
}

TEST(ParserTest, CreateTableAsAMigrationSendsIt) {
  Statement s;
  ParseContext ctx;
  // An ASSERT, not an EXPECT, since the checks below read fields that mean something only after a
  // successful parse; the parser's own message is printed if it fails. The text mixes keyword
  // case, quotes names with backticks and puts the space before the comma instead of after it.
  ASSERT_TRUE(ParseStatement("Create Table Orders (`OrderID` Text ,`Ship Name` Text)", s, ctx)) << ctx.Error().message;
  EXPECT_EQ(s.kind, StatementKind::CreateTable);
  EXPECT_EQ(NameOf(s.table), "Orders");
  // Must stop the test on a wrong count, because `columns[1]` is indexed next.
  ASSERT_EQ(s.columns.size(), 2u);
  EXPECT_EQ(NameOf(s.columns[1].name), "Ship Name");
  EXPECT_EQ(s.columns[1].kind, ColumnKind::Text);
}

TEST(ParserTest, CreateTableAsABackupScriptWritesIt) {
  Statement s;
  ParseContext ctx;
  ASSERT_TRUE(
      ParseStatement("CREATE TABLE T(\nID LONG ,\nName VARCHAR(255)  ,\nPrice NUMERIC(18,2) ,\n"
                     "Paid CURRENCY ,\nAt DATETIME ,\nOk BIT ,\nNotes LONGTEXT )",
                     s, ctx))
      << ctx.Error().message;
  // Seven columns, not eight: the comma inside NUMERIC(18,2) belongs to the type and does not
  // start another column.
  ASSERT_EQ(s.columns.size(), 7u);
  // In the order of the statement. Several type words share one kind: LONG and NUMERIC(18,2) are
  // both Number, VARCHAR(255) and LONGTEXT both Text.
  const ColumnKind kinds[] = {ColumnKind::Number,   ColumnKind::Text,    ColumnKind::Number, ColumnKind::Currency,
                              ColumnKind::DateTime, ColumnKind::Boolean, ColumnKind::Text};
  for (size_t i = 0; i < 7; ++i) EXPECT_EQ(s.columns[i].kind, kinds[i]) << i;
  // The number in parentheses is kept for VARCHAR(255), apart from the kind, which is plain Text.
  EXPECT_EQ(s.columns[1].length, 255u);
}

// The forms of CREATE TABLE for a sheet that may exist. "replace", "if" and "exists" are no
// keywords: they stay names everywhere else, a table named "if" among them.
TEST(ParserTest, CreateOrReplaceAndIfNotExistsAndTheWordsStayNames) {
  // What follows `if` decides how it is read. In "if not exists if (exists text)" the first `if`
  // opens the clause, the second is the table and `exists` is a column; in "create table if (" the
  // parenthesis comes straight after, so `if` is the table.
  struct Case {
    const char* text;
    CreateMode mode;
    const char* table;
    const char* firstColumn;
  } cases[] = {
      {"Create Table `Orders` (`ID` Text)", CreateMode::Create, "Orders", "ID"},
      {"create or replace table `Orders` (`ID` Long)", CreateMode::OrReplace, "Orders", "ID"},
      {"CREATE OR REPLACE TABLE [Order Details$] (a TEXT)", CreateMode::OrReplace, "Order Details$", "a"},
      {"Create Table If Not Exists `Orders` (`ID` Text)", CreateMode::IfNotExists, "Orders", "ID"},
      {"create table if not exists if (exists text)", CreateMode::IfNotExists, "if", "exists"},
      {"create table if (replace text, exists long)", CreateMode::Create, "if", "replace"},
      {"create table `if` (a text)", CreateMode::Create, "if", "a"},
      {"create or replace table if (a text)", CreateMode::OrReplace, "if", "a"},
  };
  // Each case gets a fresh statement and context, so no result can be left over from the case
  // before it. A failed ASSERT ends the whole test, which is why the text of the case is printed
  // with it.
  for (const Case& c : cases) {
    Statement s;
    ParseContext ctx;
    ASSERT_TRUE(ParseStatement(c.text, s, ctx)) << c.text << "\n  " << ctx.Error().message;
    EXPECT_EQ(s.kind, StatementKind::CreateTable) << c.text;
    EXPECT_EQ(s.createMode, c.mode) << c.text;
    EXPECT_EQ(NameOf(s.table), c.table) << c.text;
    ASSERT_FALSE(s.columns.empty()) << c.text;
    EXPECT_EQ(NameOf(s.columns[0].name), c.firstColumn) << c.text;
  }
  // The words are names in the other statements too; a reused statement forgets the mode.
  Statement s;
  ParseContext ctx;
  ASSERT_TRUE(ParseStatement("create or replace table t (a text)", s, ctx));
  // Here `replace` and `exists` are columns, while `if` is both the table and a column of the
  // condition.
  ASSERT_TRUE(ParseStatement("select replace, exists from if where if = 1", s, ctx)) << ctx.Error().message;
  ASSERT_TRUE(ParseStatement("create table t (a text)", s, ctx));
  EXPECT_EQ(s.createMode, CreateMode::Create);
}

TEST(ParserTest, InsertWithColumnsAndEveryKindOfValue) {
  Statement s;
  ParseContext ctx;
  // Three columns are named but four values given, and the parse still succeeds: the parser does
  // not compare the two counts. The closing semicolon is accepted as well.
  ASSERT_TRUE(ParseStatement("INSERT INTO [Sheet1$] (a, `b c`, [d]) VALUES ('x''y', -1.5, NULL, TRUE);", s, ctx))
      << ctx.Error().message;
  EXPECT_EQ(s.kind, StatementKind::Insert);
  EXPECT_EQ(NameOf(s.table), "Sheet1$");
  ASSERT_EQ(s.insertColumns.size(), 3u);
  EXPECT_EQ(NameOf(s.insertColumns[1]), "b c");
  ASSERT_EQ(s.values.size(), 4u);
  std::string scratch;
  EXPECT_EQ(s.values[0].kind, Literal::Kind::Text);
  // The doubled quote inside the literal stands for one quote, so 'x''y' reads as x'y.
  EXPECT_EQ(s.values[0].Value(scratch), "x'y");
  EXPECT_EQ(s.values[1].kind, Literal::Kind::Number);
  // The minus sign is part of the literal, and a number's value is handed out as text.
  EXPECT_EQ(s.values[1].Value(scratch), "-1.5");
  EXPECT_EQ(s.values[2].kind, Literal::Kind::Null);
  EXPECT_EQ(s.values[3].kind, Literal::Kind::Boolean);
}

TEST(ParserTest, SelectForms) {
  Statement s;
  ParseContext ctx;
  ASSERT_TRUE(ParseStatement("select * from Orders", s, ctx));
  EXPECT_TRUE(s.selectStar);
  ASSERT_TRUE(ParseStatement("SELECT COUNT(*) FROM [Orders$]", s, ctx));
  EXPECT_TRUE(s.selectCount);
  // The statement is reused, so this fails if the flag set by the previous SELECT survives, or if
  // the star inside COUNT(*) is taken for a select list of `*`.
  EXPECT_FALSE(s.selectStar);
  ASSERT_TRUE(ParseStatement("SELECT a, [b] FROM t WHERE NOT (a = 1 OR b <> 'x') AND c IS NOT NULL", s, ctx))
      << ctx.Error().message;
  ASSERT_EQ(s.selectColumns.size(), 2u);
  // `whereRoot` is an index into `where`, and nodes name their children by index too, in `a` and
  // `b`. The root has to be checked before it is used as a subscript.
  ASSERT_GE(s.whereRoot, 0);
  const ExprNode& root = s.where[s.whereRoot];
  EXPECT_EQ(root.kind, ExprKind::And);
  EXPECT_EQ(s.where[root.a].kind, ExprKind::Not);
  // Two steps down the left side: the root's `a` is the NOT, and the NOT's own `a` is the OR that
  // stood in parentheses.
  EXPECT_EQ(s.where[s.where[root.a].a].kind, ExprKind::Or);
  // IS NOT NULL becomes a single IsNull node with `negated` set, not a Not node above an IsNull.
  EXPECT_EQ(s.where[root.b].kind, ExprKind::IsNull);
  EXPECT_TRUE(s.where[root.b].negated);
}

TEST(ParserTest, AndBindsTighterThanOr) {
  Statement s;
  ParseContext ctx;
  // Has to group as a=1 OR (b=2 AND c=3). Read strictly from left to right it would be (a=1 OR
  // b=2) AND c=3, with And at the root.
  ASSERT_TRUE(ParseStatement("select * from t where a=1 or b=2 and c=3", s, ctx));
  const ExprNode& root = s.where[s.whereRoot];
  EXPECT_EQ(root.kind, ExprKind::Or);
  EXPECT_EQ(s.where[root.b].kind, ExprKind::And);
}

TEST(ParserTest, ErrorsNameTheTokenAndItsPosition) {
  // Lines and columns count from 1, and the column starts again after a newline: in "where a = =
  // 1" on the third line the second `=` is at column 11. An unterminated literal is reported where
  // its quote opens, and a text that ends too soon one past its last character, so the 13
  // characters of "select * from" give column 14.
  struct Case {
    const char* text;
    SqlErrorCode code;
    const char* messageStart;
    uint32_t line, column;
  } cases[] = {
      {"select @@Version", SqlErrorCode::Syntax, "near \"@@Version\": syntax error at line 1, column 8", 1, 8},
      {"", SqlErrorCode::Syntax, "near end of text: syntax error at line 1, column 1", 1, 1},
      {"update t set a=1", SqlErrorCode::Syntax, "near \"update\": syntax error at line 1, column 1", 1, 1},
      {"select * from", SqlErrorCode::Syntax, "near end of text: syntax error at line 1, column 14", 1, 14},
      {"select *\nfrom t\nwhere a = = 1", SqlErrorCode::Syntax, "near \"=\": syntax error at line 3, column 11", 3, 11},
      {"insert into t values ('a', 'b)", SqlErrorCode::Syntax, "unterminated text literal at line 1, column 28", 1, 28},
      {"insert into t values (a)", SqlErrorCode::Syntax, "near \"a\": syntax error at line 1, column 23", 1, 23},
      {"insert into t values ()", SqlErrorCode::Syntax, "near \")\": syntax error at line 1, column 23", 1, 23},
      {"create table t (a BLOB)", SqlErrorCode::TypeMismatch, "unsupported column type \"BLOB\" at line 1, column 19",
       1, 19},
      {"create table t ()", SqlErrorCode::Syntax, "near \")\": syntax error at line 1, column 17", 1, 17},
      {"create table select (a text)", SqlErrorCode::Syntax, "near \"select\": syntax error at line 1, column 14", 1,
       14},
      {"drop table t extra", SqlErrorCode::Syntax, "near \"extra\": syntax error at line 1, column 14", 1, 14},
      {"select * from t; select * from u", SqlErrorCode::Syntax, "near \"select\": syntax error at line 1, column 18",
       1, 18},
      {"select * from [Sheet1$", SqlErrorCode::Syntax, "unterminated quoted name at line 1, column 15", 1, 15},
      {"select * from ``", SqlErrorCode::Syntax, "near \"``\": syntax error at line 1, column 15", 1, 15},
      {"select a from t where a like", SqlErrorCode::Syntax, "near end of text: syntax error at line 1, column 29", 1,
       29},
      {"select count(a) from t", SqlErrorCode::Syntax, "near \"a\": syntax error at line 1, column 14", 1, 14},
      {"create or table t (a text)", SqlErrorCode::Syntax, "near \"table\": syntax error at line 1, column 11", 1, 11},
      {"create or replace t (a text)", SqlErrorCode::Syntax, "near \"t\": syntax error at line 1, column 19", 1, 19},
      {"create table if not t (a text)", SqlErrorCode::Syntax, "near \"t\": syntax error at line 1, column 21", 1, 21},
      {"create table if exists t (a text)", SqlErrorCode::Syntax, "near \"exists\": syntax error at line 1, column 17",
       1, 17},
      {"create table if not exists (a text)", SqlErrorCode::Syntax, "near \"(\": syntax error at line 1, column 28", 1,
       28},
      {"create or replace table if not exists t (a text)", SqlErrorCode::Syntax,
       "near \"not\": syntax error at line 1, column 28", 1, 28},
  };
  for (const Case& c : cases) {
    Statement s;
    ParseContext ctx;
    EXPECT_FALSE(ParseStatement(c.text, s, ctx)) << c.text;
    ASSERT_TRUE(ctx.Failed()) << c.text;
    EXPECT_EQ(ctx.Error().code, c.code) << c.text;
    // `rfind` with position 0 can match only at the very start, so this tests a prefix. The rest
    // of the message, where the parser says what it expected, is left free here.
    EXPECT_EQ(ctx.Error().message.rfind(c.messageStart, 0), 0u) << c.text << "\n  got: " << ctx.Error().message;
    EXPECT_EQ(ctx.Error().line, c.line) << c.text;
    EXPECT_EQ(ctx.Error().column, c.column) << c.text;
  }
}

TEST(ParserTest, ErrorSaysWhatWasExpected) {
  Statement s;
  ParseContext ctx;
  ASSERT_FALSE(ParseStatement("select @@Version", s, ctx));
  // Checks the part of the message behind the position, which the table of cases above does not
  // compare.
  EXPECT_THAT(ctx.Error().message, HasSubstr("(expected a column name, \"*\" or COUNT(*))")) << ctx.Error().message;
}

TEST(ParserTest, DeepNestingIsRefusedNotACrash) {
  std::string text = "select * from t where ";
  // Every round opens a NOT and a parenthesis that are never closed, 100000 levels in all. A
  // parser that recursed for each without a limit could run out of stack, so the point is that the
  // call returns with an ordinary syntax error.
  for (int i = 0; i < 100000; ++i) text += "NOT (";
  Statement s;
  ParseContext ctx;
  EXPECT_FALSE(ParseStatement(text, s, ctx));
  EXPECT_EQ(ctx.Error().code, SqlErrorCode::Syntax);
}

TEST(ParserTest, ReusedStatementForgetsThePreviousOne) {
  Statement s;
  ParseContext ctx;
  ASSERT_TRUE(ParseStatement("insert into t values (1,2,3)", s, ctx));
  ASSERT_TRUE(ParseStatement("insert into t values (4)", s, ctx));
  // One value, not four: a second parse replaces the list instead of adding to it.
  EXPECT_EQ(s.values.size(), 1u);
  // Fails on purpose, to leave an error in the context. The next parse uses the same statement and
  // context and has to clear that error, or `Failed()` would still be true after a success.
  ASSERT_FALSE(ParseStatement("bogus", s, ctx));
  ASSERT_TRUE(ParseStatement("drop table t", s, ctx));
  EXPECT_FALSE(ctx.Failed());
  EXPECT_EQ(s.kind, StatementKind::DropTable);
}

}  // namespace
