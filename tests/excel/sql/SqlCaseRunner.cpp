// Runs the SQL case files (cases/*.sqltest), each against a fresh in-memory workbook.
//
// A case file is a run of records separated by blank lines; '#' starts a comment line.
//   statement ok           the statement must run
//   <sql, one or more lines>
//
//   statement error        the statement must fail; the line after ---- is a text that the
//   <sql>                  error message must contain
//   ----
//   <expected message part>
//
//   query                  the statement must return these rows: the first line after ----
//   <sql>                  is the column names, then one line a row; values are separated
//   ----                   by '|', NULL is a null, (empty) an empty text
//   <header>
//   <rows...>
//
// Any header may end in "with" and values written as SQL literals ('text', 12, -1.5, NULL,
// TRUE, FALSE), separated by commas: the statement is prepared once and those values are
// bound to its ? markers in order before it runs ("statement ok with 'x', 2").
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "excel/sql/Executor.h"
#include "excel/sql/Tokenizer.h"
#include "xls/Workbook.h"

namespace fs = std::filesystem;
using namespace transita::sql;

namespace {

struct Record {
  enum class Kind { Ok, Error, Query } kind = Kind::Ok;
  int line = 0;
  std::string sql;
  std::string bindings;  // the literals after "with"
  std::vector<std::string> expected;
};

std::vector<Record> ReadCases(const fs::path& path) {
  std::ifstream in(path);
  std::vector<Record> records;
  std::string line;
  int number = 0;
  enum { Idle, Sql, Expected } state = Idle;
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (state != Expected && !line.empty() && line[0] == '#') continue;
    if (line.empty()) {
      state = Idle;
      continue;
    }
    if (state == Idle) {
      Record r;
      r.line = number;
      if (const size_t with = line.find(" with "); with != std::string::npos) {
        r.bindings = line.substr(with + 6);
        line.resize(with);
      }
      if (line == "statement ok")
        r.kind = Record::Kind::Ok;
      else if (line == "statement error")
        r.kind = Record::Kind::Error;
      else if (line == "query")
        r.kind = Record::Kind::Query;
      else {
        ADD_FAILURE() << path << ":" << number << ": expected a record header, got: " << line;
        return records;
      }
      records.push_back(r);
      state = Sql;
    } else if (state == Sql) {
      if (line == "----") {
        state = Expected;
        continue;
      }
      if (!records.back().sql.empty()) records.back().sql += '\n';
      records.back().sql += line;
    } else {
      records.back().expected.push_back(line);
    }
  }
  return records;
}

std::string RowText(const ResultSet& rows, size_t r) {
  std::string out;
  for (size_t c = 0; c < rows.columns.size(); ++c) {
    if (c) out += '|';
    if (rows.IsNull(r, c))
      out += "NULL";
    else if (rows.Text(r, c).empty())
      out += "(empty)";
    else
      out += rows.Text(r, c);
  }
  return out;
}

// Binds the literals of a "with" list to the statement's markers in order; false with a message
// when the list is not one of literals.
bool Bind(const std::string& list, PreparedStatement& statement, std::string& problem) {
  Tokenizer tokens(list);
  size_t number = 0;
  for (Token t = tokens.Next(); t.kind != TokenKind::End; t = tokens.Next()) {
    if (t.kind == TokenKind::Comma) continue;
    bool negative = false;
    if (t.kind == TokenKind::Minus) {
      negative = true;
      t = tokens.Next();
    }
    ++number;
    std::string scratch;
    bool bound = false;
    if (t.kind == TokenKind::String)
      bound = statement.BindText(number, TokenValue(t, scratch));
    else if (t.kind == TokenKind::Number)
      bound = statement.BindNumberText(number, (negative ? "-" : "") + std::string(t.text));
    else if (t.keyword == Keyword::Null)
      bound = statement.BindNull(number);
    else if (t.keyword == Keyword::True || t.keyword == Keyword::False)
      bound = statement.BindBoolean(number, t.keyword == Keyword::True);
    if (!bound) {
      problem = "cannot bind \"" + std::string(t.text) + "\" to parameter " + std::to_string(number);
      return false;
    }
  }
  return true;
}

class SqlCaseTest : public ::testing::TestWithParam<std::string> {};

TEST_P(SqlCaseTest, Runs) {
  const fs::path path = fs::path(TRANSITA_SQL_CASES_DIR) / GetParam();
  const std::vector<Record> records = ReadCases(path);
  ASSERT_FALSE(records.empty()) << path;
  xls::Workbook book;
  Executor executor(book);
  ExecuteResult result;
  for (const Record& r : records) {
    const std::string where = GetParam() + ":" + std::to_string(r.line) + ": " + r.sql;
    bool ok = false;
    if (r.bindings.empty()) {
      ok = executor.Execute(r.sql, result);
    } else {
      PreparedStatement statement;
      ASSERT_TRUE(statement.Prepare(r.sql, result.error)) << where << "\n  error: " << result.error.message;
      std::string problem;
      ASSERT_TRUE(Bind(r.bindings, statement, problem)) << where << "\n  " << problem;
      ok = executor.Execute(statement, result);
    }
    switch (r.kind) {
      case Record::Kind::Ok:
        EXPECT_TRUE(ok) << where << "\n  error: " << result.error.message;
        break;
      case Record::Kind::Error:
        EXPECT_FALSE(ok) << where;
        if (!ok && !r.expected.empty()) {
          EXPECT_THAT(result.error.message, ::testing::HasSubstr(r.expected[0])) << where;
        }
        break;
      case Record::Kind::Query: {
        ASSERT_TRUE(ok) << where << "\n  error: " << result.error.message;
        ASSERT_TRUE(result.hasRows) << where;
        std::vector<std::string> got;
        std::string header;
        for (size_t c = 0; c < result.rows.columns.size(); ++c) header += (c ? "|" : "") + result.rows.columns[c];
        got.push_back(header);
        for (size_t i = 0; i < result.rows.RowCount(); ++i) got.push_back(RowText(result.rows, i));
        EXPECT_EQ(got, r.expected) << where;
        break;
      }
    }
  }
}

std::vector<std::string> CaseFiles() {
  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(TRANSITA_SQL_CASES_DIR))
    if (entry.path().extension() == ".sqltest") files.push_back(entry.path().filename().string());
  std::sort(files.begin(), files.end());
  return files;
}

INSTANTIATE_TEST_SUITE_P(Cases, SqlCaseTest, ::testing::ValuesIn(CaseFiles()),
                         [](const ::testing::TestParamInfo<std::string>& param_info) {
                           std::string name = fs::path(param_info.param).stem().string();
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

}  // namespace
