// The statements of the workbook SQL engine as the parser hands them to the executor.
// Names and literals are views into the statement text (with a flag when doubled quotes must
// be undone), so a parsed statement owns no text; the text must outlive it. A Statement can be
// cleared and reused, keeping its vectors' capacity, so a run of INSERTs allocates nothing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "excel/sql/Tokenizer.h"

namespace transita::sql {

// A table or column name as written.
struct Name {
  Token token;  // Identifier or QuotedIdentifier
  // The name itself (quotes removed); a view into the text or into scratch.
  std::string_view Value(std::string& scratch) const {
    return token.kind == TokenKind::QuotedIdentifier ? TokenValue(token, scratch) : token.text;
  }
};

// What a column holds, from the type name a CREATE TABLE gives it.
enum class ColumnKind : uint8_t { Text, Number, Currency, DateTime, Boolean };

struct ColumnDef {
  Name name;
  std::string_view typeName;  // as written, without its length ("VARCHAR")
  ColumnKind kind = ColumnKind::Text;
  uint32_t length = 0;      // VARCHAR(255): 255; 0 when none was given
  bool notNull = false;     // NOT NULL (or PRIMARY KEY) was declared
  bool primaryKey = false;  // the column is (part of) the PRIMARY KEY
};

struct Literal {
  // Parameter: a ? marker, whose value is bound to the prepared statement before it runs.
  // Date: a date or time written between # signs (#2024-02-29 13:45:10#).
  enum class Kind : uint8_t { Null, Text, Number, Boolean, Date, Parameter } kind = Kind::Null;
  Token token;            // String, Number, Date, the keyword or the marker
  bool negative = false;  // a minus sign before a number
  bool boolean = false;
  uint32_t parameter = 0;  // Parameter: 0 for the statement's first marker, 1 for the next, ...
  // The text the literal stands for: a text without its quotes, a number as written (with its
  // sign), a date without its # signs, "1"/"0" for TRUE/FALSE, empty for NULL and for a
  // parameter marker.
  std::string_view Value(std::string& scratch) const;
};

// An operand of a comparison: a column of the table or a literal.
struct Operand {
  bool isColumn = false;
  Name column;
  Literal literal;
};

enum class ExprKind : uint8_t {
  Compare,  // left op right
  IsNull,   // left IS NULL (negated: IS NOT NULL)
  Like,     // left LIKE right (negated: NOT LIKE)
  And,      // children a, b
  Or,
  Not,  // child a
};
enum class CompareOp : uint8_t { Equal, NotEqual, Less, LessEqual, Greater, GreaterEqual };

// One node of a WHERE tree; children are indexes into Statement::where.
struct ExprNode {
  ExprKind kind = ExprKind::Compare;
  CompareOp op = CompareOp::Equal;
  bool negated = false;
  int32_t a = -1, b = -1;
  Operand left, right;
};

// What a statement is. CREATE TABLE, DROP TABLE, ALTER TABLE ADD COLUMN and INSERT ... VALUES
// of literals and markers are the engine's own; every other statement (a SELECT, an INSERT of
// expressions or of a SELECT, UPDATE, DELETE) is run by SQLite over the workbook's tables.
enum class StatementKind : uint8_t { None, CreateTable, Insert, Select, DropTable, AlterTable, Update, Delete };

// What CREATE TABLE does when a sheet of the table's name exists: fails (plain CREATE TABLE),
// drops it and creates the table in its place (CREATE OR REPLACE TABLE), or takes it as the
// table when its header row names the same columns (CREATE TABLE IF NOT EXISTS).
enum class CreateMode : uint8_t { Create, OrReplace, IfNotExists };

struct Statement {
  StatementKind kind = StatementKind::None;
  Name table;
  // CREATE TABLE: its columns and what it does when the sheet exists; ALTER TABLE ADD COLUMN:
  // the column added
  CreateMode createMode = CreateMode::Create;
  std::vector<ColumnDef> columns;
  // INSERT: the named columns (empty: all, in order) and the values.
  std::vector<Name> insertColumns;
  std::vector<Literal> values;
  // SELECT: * , COUNT(*) or the named columns, and the WHERE tree (root -1: none).
  bool selectStar = false;
  bool selectCount = false;
  std::vector<Name> selectColumns;
  std::vector<ExprNode> where;
  int32_t whereRoot = -1;
  // The ? markers among the values and conditions, numbered in the order they are written.
  uint32_t parameterCount = 0;

  void Clear() {
    kind = StatementKind::None;
    table = Name{};
    createMode = CreateMode::Create;
    columns.clear();
    insertColumns.clear();
    values.clear();
    selectStar = selectCount = false;
    selectColumns.clear();
    where.clear();
    whereRoot = -1;
    parameterCount = 0;
  }
};

}  // namespace transita::sql
