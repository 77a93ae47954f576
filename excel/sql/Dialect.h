// Translation of the workbook dialect (what users of an Excel driver write) into SQLite's SQL.
// Responsible for: refusing what is not one SELECT, INSERT, UPDATE or DELETE (with the
// position of the token, as the parser does); `&` concatenation, #date# literals, TOP n,
// DISTINCTROW, MOD, the ODBC escapes ({fn ...}, {d ...}, {t ...}, {ts ...}, {oj ...},
// {escape ...}), Jet's and ODBC's scalar functions renamed to the engine's own (registered by
// JetFunctions), quoted names in SQLite's quotes; and what the executor needs to know of the
// statement before SQLite sees it: its kind, its target table, the names that may be tables,
// its ? markers and the columns they are compared with, the shape of its select list, and
// where each piece of the translation came from (so SQLite's errors point into the text the
// user wrote).
// Not responsible for: whether the SQL is valid (SQLite says), which names are tables (the
// executor resolves the candidates against the workbook).
// Thread: any; touches no workbook.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "excel/sql/Ast.h"
#include "excel/sql/SqlError.h"

namespace transita::sql {

// What a ? marker stands beside: the column it is compared with or assigned to, or its place
// in an INSERT's values.
struct MarkerUse {
  std::string column;           // unquoted; empty when the marker stands beside no column
  int32_t insertPosition = -1;  // INSERT ... VALUES (?, ...) without a column list: the value's place
};

// One expression of the first SELECT's select list, as far as the executor needs it to name
// and type the result column before a row is read.
struct SelectItem {
  bool aliased = false;  // AS name (or a name after the expression)
  // What it is: a column reference, an aggregate or function over one column, a literal, an
  // arithmetic or text expression, or something else.
  enum class Shape : uint8_t {
    Column,
    Count,
    Aggregate,
    NumberFunction,
    TextFunction,
    DateFunction,
    Number,
    Text,
    Arithmetic,
    Marker,  // a ? alone: of the kind of the value bound to it
    Other
  } shape = Shape::Other;
  uint32_t marker = 0;   // Marker: which one (0 for the statement's first)
  std::string column;    // Column, Aggregate: the column named (unquoted)
  std::string function;  // Aggregate: sum, min, max, avg, first, last
};

struct Translation {
  StatementKind kind = StatementKind::None;  // Select, Insert, Update or Delete
  std::string sql;                           // the statement as SQLite reads it
  // Where pieces of `sql` come from: (offset in sql, offset in the original text), ascending.
  std::vector<std::pair<uint32_t, uint32_t>> origins;
  std::string table;                    // INSERT, UPDATE, DELETE: the target; SELECT: the first FROM table
  std::vector<std::string> candidates;  // names written in the text that may be tables, unquoted, once each
  std::vector<MarkerUse> markers;       // one per ? marker, in order
  std::vector<SelectItem> items;        // the select list of the first SELECT ("*" gives none)
  bool selectStar = false;              // that list is or holds a *

  // The offset in the original text of a byte offset into `sql`.
  uint32_t OriginOf(uint32_t sqlOffset) const;
};

// Translates `text` (one statement). False with `error` (Syntax, with line and column) when it
// is not a statement SQLite is given: its first word is not SELECT, WITH, VALUES, INSERT,
// UPDATE or DELETE, it holds a token the dialect does not know, an escape that is not one of
// the ODBC escapes, or more than one statement.
bool TranslateDialect(std::string_view text, Translation& out, SqlError& error);

// The engine's name of a Jet or ODBC scalar function ("ucase" -> "jet_ucase"); empty for a
// name that is not one of them (SQLite's own functions keep their names).
std::string_view EngineFunctionName(std::string_view name);

}  // namespace transita::sql
