// Executor of the workbook SQL engine: prepared statements against the tables of TableStore.
#include "excel/sql/Executor.h"

#include <charconv>
#include <cmath>

#include "platform/Text.h"
#include "xls/Error.h"
#include "xls/Limits.h"
#include "xls/Strings.h"

namespace transita::sql {
namespace {

// A WHERE condition holds at most this many nodes (evaluation recurses over them).
constexpr size_t kMaxConditionNodes = 4096;
constexpr size_t kCancelCheckRows = 1024;

std::string Quoted(std::string_view name) { return "\"" + std::string(name) + "\""; }

// A value shown in an error: quoted as SQL writes it, the first 40 bytes.
std::string ShownValue(std::string_view v) {
  std::string out = "'";
  out += v.size() > 40 ? std::string(v.substr(0, 40)) + "..." : std::string(v);
  out += "'";
  return out;
}

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool EqualsLower(std::string_view a, std::string_view lower) {
  if (a.size() != lower.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != lower[i]) return false;
  return true;
}

bool ParseBoolean(std::string_view text, bool& value) {
  const std::string_view s = TrimView(text, kBlanks);
  for (std::string_view t : {"true", "yes", "on", "1", "-1"})
    if (EqualsLower(s, t)) return value = true, true;
  for (std::string_view f : {"false", "no", "off", "0"})
    if (EqualsLower(s, f)) return value = false, true;
  return false;
}

// Orders texts without regard to the case of ASCII letters.
int CompareText(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const unsigned char x = static_cast<unsigned char>(Lower(a[i]));
    const unsigned char y = static_cast<unsigned char>(Lower(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// LIKE with % (any run) and _ (one byte), without case.
bool Like(std::string_view text, std::string_view pattern) {
  size_t t = 0, p = 0, starP = std::string_view::npos, starT = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '_' || Lower(pattern[p]) == Lower(text[t]))) {
      ++t;
      ++p;
    } else if (p < pattern.size() && pattern[p] == '%') {
      starP = p++;
      starT = t;
    } else if (starP != std::string_view::npos) {
      p = starP + 1;
      t = ++starT;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '%') ++p;
  return p == pattern.size();
}

// A literal with a marker replaced by the value bound to it (every marker is bound by then).
struct Scalar {
  Literal::Kind kind = Literal::Kind::Null;
  std::string_view text;
  bool boolean = false;
};

Scalar ScalarOf(const Literal& literal, const std::vector<BoundValue>& bindings, std::string& scratch) {
  if (literal.kind != Literal::Kind::Parameter) return Scalar{literal.kind, literal.Value(scratch), literal.boolean};
  const BoundValue& bound = bindings[literal.parameter];
  return Scalar{bound.kind, bound.text, bound.boolean};
}

// Throws a Parameter error naming the first marker that has no value.
void CheckBound(const std::vector<BoundValue>& bindings) {
  for (size_t i = 0; i < bindings.size(); ++i) {
    if (bindings[i].bound) continue;
    throw SqlException(SqlErrorCode::Parameter, "no value is bound to parameter " + std::to_string(i + 1) +
                                                    " (the statement has " + std::to_string(bindings.size()) +
                                                    (bindings.size() == 1 ? " ? marker)" : " ? markers)"));
  }
}

// A value during WHERE evaluation.
struct Value {
  enum class Kind : uint8_t { Null, Number, Text } kind = Kind::Null;
  double number = 0;
  bool isDate = false;
  std::string_view text;
};

enum Truth : uint8_t { kFalse = 0, kTrue = 1, kUnknown = 2 };

class Evaluator {
 public:
  Evaluator(const Statement& st, const std::vector<BoundValue>& bindings, const xls::Sheet& sheet,
            const xls::Workbook& book, const std::vector<int32_t>& leftColumns,
            const std::vector<int32_t>& rightColumns)
      : m_st(st), m_bindings(bindings), m_sheet(sheet), m_book(book), m_left(leftColumns), m_right(rightColumns) {}

  bool Matches(uint32_t row) {
    m_row = row;
    return m_st.whereRoot < 0 || Eval(m_st.whereRoot) == kTrue;
  }

 private:
  Value CellAt(int32_t column) {
    Value v;
    const xls::Cell* cell = m_sheet.FindCell(m_row, static_cast<uint32_t>(column));
    if (!cell) return v;
    switch (cell->Type()) {
      case xls::CellType::Number:
        v.kind = Value::Kind::Number;
        v.number = cell->NumberValue();
        v.isDate = m_book.Formats().IsDateFormat(cell->FormatIndex());
        break;
      case xls::CellType::Boolean:
        v.kind = Value::Kind::Number;
        v.number = cell->BooleanValue() ? 1 : 0;
        break;
      case xls::CellType::Text:
        v.kind = Value::Kind::Text;
        v.text = m_sheet.TextOf(*cell);
        break;
      case xls::CellType::Error:
        v.kind = Value::Kind::Text;
        v.text = xls::CellErrorText(cell->ErrorCode());
        break;
      default:
        break;
    }
    return v;
  }

  Value Operand(const sql::Operand& op, int32_t column, std::string& scratch) {
    if (op.isColumn) return CellAt(column);
    Value v;
    const Scalar scalar = ScalarOf(op.literal, m_bindings, scratch);
    switch (scalar.kind) {
      case Literal::Kind::Null:
      case Literal::Kind::Parameter:
        break;
      case Literal::Kind::Boolean:
        v.kind = Value::Kind::Number;
        v.number = scalar.boolean ? 1 : 0;
        break;
      case Literal::Kind::Number:
        v.kind = Value::Kind::Number;
        ParseNumber(scalar.text, v.number);
        break;
      case Literal::Kind::Text:
        v.kind = Value::Kind::Text;
        v.text = scalar.text;
        break;
      case Literal::Kind::Date:
        // Compared as the date it is; a date the workbook cannot hold as its text.
        if (ParseDateTime(scalar.text, m_book.Uses1904Dates(), v.number)) {
          v.kind = Value::Kind::Number;
          v.isDate = true;
        } else {
          v.kind = Value::Kind::Text;
          v.text = scalar.text;
        }
        break;
    }
    return v;
  }

  // Text of a value for LIKE and for comparing a number with a text that is no number.
  std::string_view TextOf(const Value& v, std::string& scratch) {
    if (v.kind == Value::Kind::Text) return v.text;
    scratch = v.isDate ? FormatDateTime(v.number, m_book.Uses1904Dates()) : FormatNumber(v.number);
    return scratch;
  }

  int Compare(const Value& a, const Value& b) {
    if (a.kind == b.kind) {
      if (a.kind == Value::Kind::Number) return a.number < b.number ? -1 : (a.number > b.number ? 1 : 0);
      // Equal as the workbook compares names (letters beyond ASCII too); ordered bytewise
      // after ASCII case folding.
      return xls::EqualsIgnoreCase(a.text, b.text) ? 0 : CompareText(a.text, b.text);
    }
    const Value& num = a.kind == Value::Kind::Number ? a : b;
    const Value& txt = a.kind == Value::Kind::Number ? b : a;
    double parsed = 0;
    const bool converted =
        num.isDate ? ParseDateTime(txt.text, m_book.Uses1904Dates(), parsed) : ParseNumber(txt.text, parsed);
    int result;
    if (converted) {
      result = num.number < parsed ? -1 : (num.number > parsed ? 1 : 0);
    } else {
      std::string scratch;
      result = CompareText(TextOf(num, scratch), txt.text);
    }
    return &num == &a ? result : -result;
  }

  Truth Eval(int32_t index) {
    const ExprNode& n = m_st.where[static_cast<size_t>(index)];
    switch (n.kind) {
      case ExprKind::And: {
        const Truth a = Eval(n.a);
        if (a == kFalse) return kFalse;
        const Truth b = Eval(n.b);
        if (b == kFalse) return kFalse;
        return (a == kTrue && b == kTrue) ? kTrue : kUnknown;
      }
      case ExprKind::Or: {
        const Truth a = Eval(n.a);
        if (a == kTrue) return kTrue;
        const Truth b = Eval(n.b);
        if (b == kTrue) return kTrue;
        return (a == kFalse && b == kFalse) ? kFalse : kUnknown;
      }
      case ExprKind::Not: {
        const Truth a = Eval(n.a);
        return a == kUnknown ? kUnknown : (a == kTrue ? kFalse : kTrue);
      }
      case ExprKind::IsNull: {
        std::string s;
        const bool isNull = Operand(n.left, m_left[index], s).kind == Value::Kind::Null;
        return (isNull != n.negated) ? kTrue : kFalse;
      }
      case ExprKind::Like: {
        std::string s1, s2, s3;
        const Value a = Operand(n.left, m_left[index], s1);
        const Value b = Operand(n.right, m_right[index], s2);
        if (a.kind == Value::Kind::Null || b.kind == Value::Kind::Null) return kUnknown;
        std::string s4;
        const bool like = Like(TextOf(a, s3), TextOf(b, s4));
        return (like != n.negated) ? kTrue : kFalse;
      }
      case ExprKind::Compare: {
        std::string s1, s2;
        const Value a = Operand(n.left, m_left[index], s1);
        const Value b = Operand(n.right, m_right[index], s2);
        if (a.kind == Value::Kind::Null || b.kind == Value::Kind::Null) return kUnknown;
        const int c = Compare(a, b);
        bool r = false;
        switch (n.op) {
          case CompareOp::Equal:
            r = c == 0;
            break;
          case CompareOp::NotEqual:
            r = c != 0;
            break;
          case CompareOp::Less:
            r = c < 0;
            break;
          case CompareOp::LessEqual:
            r = c <= 0;
            break;
          case CompareOp::Greater:
            r = c > 0;
            break;
          case CompareOp::GreaterEqual:
            r = c >= 0;
            break;
        }
        return r ? kTrue : kFalse;
      }
    }
    return kUnknown;
  }

  const Statement& m_st;
  const std::vector<BoundValue>& m_bindings;
  const xls::Sheet& m_sheet;
  const xls::Workbook& m_book;
  const std::vector<int32_t>& m_left;
  const std::vector<int32_t>& m_right;
  uint32_t m_row = 0;
};

// Appends the text of a cell to `out` and says what kind of cell it is (Null for an empty or
// blank cell, which appends nothing).
CellKind AppendCellText(const xls::Sheet& sheet, const xls::Workbook& book, uint32_t row, uint32_t col,
                        std::string& out) {
  const xls::Cell* cell = sheet.FindCell(row, col);
  if (!cell) return CellKind::Null;
  switch (cell->Type()) {
    case xls::CellType::Text:
      out += sheet.TextOf(*cell);
      return CellKind::Text;
    case xls::CellType::Number:
      if (book.Formats().IsDateFormat(cell->FormatIndex())) {
        out += FormatDateTime(cell->NumberValue(), book.Uses1904Dates());
        return CellKind::Date;
      }
      AppendNumber(out, cell->NumberValue());
      return CellKind::Number;
    case xls::CellType::Boolean:
      out += cell->BooleanValue() ? "1" : "0";
      return CellKind::Boolean;
    case xls::CellType::Error:
      out += xls::CellErrorText(cell->ErrorCode());
      return CellKind::Error;
    default:
      return CellKind::Null;
  }
}

}  // namespace

bool Executor::Execute(std::string_view sql, ExecuteResult& result) {
  if (m_adhoc.Prepare(sql, result.error)) return Execute(m_adhoc, result);
  result.ok = false;
  result.hasRows = false;
  result.rows.Clear();
  result.rowsAffected = 0;
  return false;
}

namespace {

// The SqlError of an exception the executor caught: its own, or one of the workbook library's.
SqlError ErrorOf(const xls::Error& e) {
  SqlErrorCode code = SqlErrorCode::Internal;
  if (e.code() == xls::ErrorCode::Limit)
    code = SqlErrorCode::Limit;
  else if (e.code() == xls::ErrorCode::ReadOnly)
    code = SqlErrorCode::ReadOnly;
  else if (e.code() == xls::ErrorCode::InvalidArgument)
    code = SqlErrorCode::InvalidName;
  return SqlError{code, e.what()};
}

}  // namespace

bool Executor::Execute(const PreparedStatement& statement, ExecuteResult& result) {
  result.ok = false;
  result.error = SqlError{};
  result.hasRows = false;
  result.rows.Clear();
  result.rowsAffected = 0;
  try {
    Run(statement, result);
  } catch (const SqlException& e) {
    result.error = SqlError{e.code(), e.what()};
    result.hasRows = false;
    result.rows.Clear();
    return false;
  } catch (const xls::Error& e) {
    result.error = ErrorOf(e);
    result.hasRows = false;
    result.rows.Clear();
    InvalidateCache();
    return false;
  }
  result.ok = true;
  return true;
}

void Executor::Run(const PreparedStatement& statement, ExecuteResult& result) {
  CheckBound(statement.Bindings());
  switch (statement.Kind()) {
    case StatementKind::CreateTable:
      return RunCreate(statement);
    case StatementKind::Insert:
      return RunInsert(statement, result);
    case StatementKind::Select:
      return RunSelect(statement, result);
    case StatementKind::DropTable:
      return RunDrop(statement);
    case StatementKind::None:
      break;
  }
  throw SqlException(SqlErrorCode::Internal, "the statement was not prepared");
}

TableRef& Executor::Resolve(const Name& name) {
  const std::string_view key = name.Value(m_nameScratch);
  for (CachedTable& c : m_cache)
    if (c.key.size() == key.size() && SameName(c.key, key)) return c.table;
  std::optional<TableRef> found = m_store.Find(key);
  if (!found) {
    std::string message = "no such table: " + Quoted(key);
    const size_t dollar = key.find('$');
    if (dollar == std::string_view::npos) {
      if (m_store.Workbook().FindSheet(key)) message += " (the worksheet of that name is [" + std::string(key) + "$])";
    } else if (dollar + 1 < key.size()) {
      message += " (a range of a sheet is not a table here: name the worksheet as [" +
                 std::string(key.substr(0, dollar)) + "$] or a defined name)";
    }
    throw SqlException(SqlErrorCode::NoSuchTable, message);
  }
  if (const std::vector<DeclaredColumn>* declared = DeclaredColumnsOf(*found)) {
    found->traits.resize(declared->size());
    for (size_t i = 0; i < declared->size(); ++i) {
      const DeclaredColumn& column = (*declared)[i];
      found->kinds[i] = column.kind;
      found->traits[i] =
          ColumnTraits{IsFloatingType(column.typeName), DateStyleOf(column.typeName), KeepsValueKinds(column.typeName)};
    }
  }
  m_cache.push_back(CachedTable{std::string(key), std::move(*found)});
  return m_cache.back().table;
}

size_t Executor::ColumnIndex(const TableRef& table, const Name& column) {
  const std::string_view name = column.Value(m_nameScratch);
  for (size_t i = 0; i < table.columns.size(); ++i)
    if (SameName(table.columns[i], name)) return i;
  throw SqlException(SqlErrorCode::NoSuchColumn, "no such column: " + Quoted(name) + " in table " + Quoted(table.name));
}

void Executor::RunCreate(const PreparedStatement& statement) {
  std::vector<std::string> names;
  std::vector<ColumnKind> kinds;
  names.reserve(statement.DeclaredColumns().size());
  for (const DeclaredColumn& column : statement.DeclaredColumns()) {
    names.push_back(column.name);
    kinds.push_back(column.kind);
  }
  InvalidateCache();
  const TableRef created = m_store.Create(statement.TableName(), names, kinds, statement.Tree().createMode);
  // The declared columns hold for the sheet under its header as it is (an existing sheet that
  // IF NOT EXISTS took may write its names in another case): rows written from now on are
  // converted by them.
  const std::string& sheet = m_store.SheetOf(created).Name();
  std::erase_if(m_declared, [&](const DeclaredTable& d) { return SameName(d.sheet, sheet); });
  std::vector<DeclaredColumn> columns = statement.DeclaredColumns();
  columns.resize(created.ColumnCount());
  m_declared.push_back(DeclaredTable{sheet, created.columns, std::move(columns)});
}

const std::vector<DeclaredColumn>* Executor::DeclaredColumnsOf(const TableRef& table) const {
  if (m_declared.empty() || table.sheet >= m_store.Workbook().SheetCount()) return nullptr;
  const std::string& sheet = m_store.SheetOf(table).Name();
  for (const DeclaredTable& d : m_declared)
    if (SameName(d.sheet, sheet)) return d.header == table.columns ? &d.columns : nullptr;
  return nullptr;
}

void Executor::RunDrop(const PreparedStatement& statement) {
  const TableRef table = Resolve(statement.Tree().table);
  const std::string sheet = m_store.SheetOf(table).Name();
  InvalidateCache();
  m_store.Drop(table);
  std::erase_if(m_declared, [&](const DeclaredTable& d) { return SameName(d.sheet, sheet); });
}

void Executor::ConvertValue(const TableRef& table, size_t column, const Literal& written,
                            const std::vector<BoundValue>& bindings, xls::CellInput& out, std::string& scratch) {
  const Scalar literal = ScalarOf(written, bindings, scratch);
  if (literal.kind == Literal::Kind::Null) {
    out = xls::CellInput::Empty();
    return;
  }
  const std::string_view text = literal.text;
  const ColumnTraits traits = column < table.traits.size() ? table.traits[column] : ColumnTraits{};
  auto mismatch = [&](const char* what) {
    return SqlException(SqlErrorCode::TypeMismatch, "data type mismatch: " + ShownValue(text) + " is not " + what +
                                                        " (column " + Quoted(table.columns[column]) + " of table " +
                                                        Quoted(table.name) + ")");
  };
  if (traits.keepsKinds && literal.kind != Literal::Kind::Text) {
    // A column that keeps each value's kind: a number, a yes/no value or a date lands as one,
    // whatever the other cells of the column hold.
    switch (literal.kind) {
      case Literal::Kind::Number: {
        double v = 0;
        if (!ParseNumber(text, v)) throw mismatch("a number");
        out = xls::CellInput::Number(v);
        return;
      }
      case Literal::Kind::Boolean:
        out = xls::CellInput::Boolean(literal.boolean);
        return;
      case Literal::Kind::Date: {
        double v = 0;
        const DateFit fit = ParseDateValue(text, m_store.Workbook().Uses1904Dates(), v);
        if (fit == DateFit::NotADate) throw mismatch("a date (yyyy-mm-dd hh:mm:ss)");
        if (fit == DateFit::OutOfRange) {
          out = xls::CellInput::Text(TrimView(text, kBlanks));
          return;
        }
        out = xls::CellInput::Number(v, m_store.DateFormat(DateStyleOfValue(text), HasMilliseconds(v)));
        return;
      }
      default:
        break;
    }
  }
  switch (table.kinds[column]) {
    case ColumnKind::Text: {
      // A text of at most 32,767 bytes has at most as many UTF-16 units; the workbook checks
      // that it is valid UTF-8 as it stores it.
      const int64_t units = text.size() <= xls::kMaxCellTextUnits ? 0 : xls::Utf16Length(text);
      if (units < 0) throw mismatch("valid UTF-8 text");
      if (units > xls::kMaxCellTextUnits)
        throw SqlException(SqlErrorCode::Limit,
                           "value too long for a cell: " + WithThousands(static_cast<uint64_t>(units)) +
                               " characters in column " + Quoted(table.columns[column]) + " of table " +
                               Quoted(table.name) + " (a cell holds at most 32,767)");
      out = xls::CellInput::Text(text);
      return;
    }
    case ColumnKind::Number:
    case ColumnKind::Currency: {
      double v = 0;
      if (literal.kind == Literal::Kind::Boolean)
        v = literal.boolean ? 1 : 0;
      else if (literal.kind == Literal::Kind::Date || !ParseNumber(text, v))
        throw mismatch("a number");
      else if (!traits.floating && !NumberFitsDouble(text)) {
        // More digits than a number cell holds: the text keeps them all.
        out = xls::CellInput::Text(TrimView(text, kBlanks));
        return;
      }
      out = xls::CellInput::Number(v);
      return;
    }
    case ColumnKind::DateTime: {
      double v = 0;
      if (literal.kind == Literal::Kind::Number) {
        if (!ParseNumber(text, v)) throw mismatch("a date");
      } else if (literal.kind != Literal::Kind::Text && literal.kind != Literal::Kind::Date) {
        throw mismatch("a date (yyyy-mm-dd hh:mm:ss)");
      } else {
        const DateFit fit = ParseDateValue(text, m_store.Workbook().Uses1904Dates(), v);
        if (fit == DateFit::NotADate) throw mismatch("a date (yyyy-mm-dd hh:mm:ss)");
        if (fit == DateFit::OutOfRange) {
          // A date before the workbook's first day or past 9999-12-31 stays as it was written.
          out = xls::CellInput::Text(TrimView(text, kBlanks));
          return;
        }
      }
      out = xls::CellInput::Number(v, m_store.DateFormat(traits.dateStyle, HasMilliseconds(v)));
      return;
    }
    case ColumnKind::Boolean: {
      bool b = false;
      if (literal.kind == Literal::Kind::Boolean)
        b = literal.boolean;
      else if (literal.kind == Literal::Kind::Date)
        throw mismatch("a yes/no value");
      else if (literal.kind == Literal::Kind::Number) {
        double v = 0;
        ParseNumber(text, v);
        b = v != 0;
      } else if (!ParseBoolean(text, b)) {
        throw mismatch("a yes/no value");
      }
      out = xls::CellInput::Boolean(b);
      return;
    }
  }
}

void Executor::RunInsert(const PreparedStatement& statement, ExecuteResult& result) {
  m_store.CheckWritable();
  const Statement& tree = statement.Tree();
  const std::vector<BoundValue>& bindings = statement.Bindings();
  TableRef& table = Resolve(tree.table);
  const size_t n = table.ColumnCount();
  if (n == 0)
    throw SqlException(SqlErrorCode::ValueCount,
                       "table " + Quoted(table.name) + " has no columns (its header row is empty)");
  const std::vector<Literal>& values = tree.values;
  m_row.assign(n, xls::CellInput::Empty());
  if (m_scratch.size() < n) m_scratch.resize(n);
  if (tree.insertColumns.empty()) {
    if (values.size() != n)
      throw SqlException(SqlErrorCode::ValueCount,
                         "table " + Quoted(table.name) + " has " + std::to_string(n) +
                             (n == 1 ? " column but " : " columns but ") + std::to_string(values.size()) +
                             (values.size() == 1 ? " value was supplied" : " values were supplied"));
    for (size_t i = 0; i < n; ++i) ConvertValue(table, i, values[i], bindings, m_row[i], m_scratch[i]);
  } else {
    const auto& columns = tree.insertColumns;
    if (columns.size() != values.size())
      throw SqlException(SqlErrorCode::ValueCount,
                         std::to_string(columns.size()) +
                             (columns.size() == 1 ? " column was named but " : " columns were named but ") +
                             std::to_string(values.size()) +
                             (values.size() == 1 ? " value was supplied" : " values were supplied"));
    std::vector<bool> named(n, false);
    for (size_t i = 0; i < columns.size(); ++i) {
      const size_t index = ColumnIndex(table, columns[i]);
      if (named[index])
        throw SqlException(SqlErrorCode::ValueCount, "column " + Quoted(table.columns[index]) + " is named twice");
      named[index] = true;
      ConvertValue(table, index, values[i], bindings, m_row[index], m_scratch[index]);
    }
  }
  // A row of nulls still takes its row: a blank first cell keeps the next row from landing on it.
  bool any = false;
  for (const xls::CellInput& c : m_row) any = any || c.type != xls::CellType::Empty;
  if (!any) m_row[0] = xls::CellInput::Blank();
  m_store.Append(table, m_row);
  // Other names for the same sheet ([T$] beside T) have an older idea of its end: forget them.
  if (m_cache.size() > 1) {
    const size_t sheet = table.sheet;
    const TableRef* written = &table;
    std::erase_if(m_cache, [&](const CachedTable& c) { return c.table.sheet == sheet && &c.table != written; });
  }
  result.rowsAffected = 1;
  ++m_rowsWritten;
}

void Executor::DescribeResult(const Statement& st, ResultDescription& d) {
  if (st.kind != StatementKind::Select) throw SqlException(SqlErrorCode::Syntax, "only a SELECT returns rows");
  d.table = Resolve(st.table);
  d.columns.clear();
  d.count = st.selectCount;
  const TableRef& table = d.table;
  if (st.selectCount) {
    d.columns.push_back(ResultColumn{"Expr1000", ColumnKind::Number, -1});  // the name Jet gives an unnamed expression
  } else if (st.selectStar) {
    for (size_t i = 0; i < table.ColumnCount(); ++i)
      d.columns.push_back(ResultColumn{table.columns[i], table.kinds[i], static_cast<int32_t>(i)});
  } else {
    for (const Name& n : st.selectColumns) {
      const size_t i = ColumnIndex(table, n);
      d.columns.push_back(ResultColumn{table.columns[i], table.kinds[i], static_cast<int32_t>(i)});
    }
  }
  if (st.where.size() > kMaxConditionNodes)
    throw SqlException(SqlErrorCode::Limit,
                       "condition too complex: " + WithThousands(st.where.size()) + " terms (at most 4,096)");
}

void Executor::OpenOver(const Statement& st, RowCursor& c) {
  c.m_statement = &st;
  DescribeResult(st, c.m_description);
  const TableRef& table = c.m_description.table;
  c.m_book = &m_store.Workbook();
  c.m_sheetSeen = &m_store.SheetOf(table);
  c.m_row = table.headerRow + 1;
  c.m_end = table.endRow;
  c.m_count = st.selectCount;
  c.m_cancel = m_cancel;
  for (const ResultColumn& column : c.m_description.columns) {
    c.m_columns.push_back(column.name);
    c.m_kinds.push_back(column.kind);
    if (column.tableColumn >= 0)
      c.m_sourceColumns.push_back(table.firstColumn + static_cast<uint32_t>(column.tableColumn));
  }
  c.m_left.assign(st.where.size(), -1);
  c.m_right.assign(st.where.size(), -1);
  for (size_t i = 0; i < st.where.size(); ++i) {
    const ExprNode& node = st.where[i];
    if (node.kind != ExprKind::Compare && node.kind != ExprKind::IsNull && node.kind != ExprKind::Like) continue;
    if (node.left.isColumn)
      c.m_left[i] = static_cast<int32_t>(table.firstColumn + ColumnIndex(table, node.left.column));
    if (node.kind != ExprKind::IsNull && node.right.isColumn)
      c.m_right[i] = static_cast<int32_t>(table.firstColumn + ColumnIndex(table, node.right.column));
  }
  c.m_cells.resize(c.m_columns.size());
  c.m_cellKinds.resize(c.m_columns.size());
}

bool Executor::Describe(const PreparedStatement& statement, ResultDescription& description, SqlError& error) {
  try {
    DescribeResult(statement.Tree(), description);
  } catch (const SqlException& e) {
    error = SqlError{e.code(), e.what()};
    return false;
  }
  return true;
}

bool Executor::DescribeParameters(const PreparedStatement& statement, std::vector<ParameterDescription>& parameters,
                                  SqlError& error) {
  parameters.assign(statement.ParameterCount(), ParameterDescription{});
  if (parameters.empty()) return true;
  const Statement& st = statement.Tree();
  try {
    const TableRef& table = Resolve(st.table);
    auto describe = [&](const Literal& value, size_t column) {
      if (value.kind != Literal::Kind::Parameter) return;
      ParameterDescription& d = parameters[value.parameter];
      d.tableColumn = static_cast<int32_t>(column);
      d.column = table.columns[column];
      d.kind = table.kinds[column];
    };
    if (st.kind == StatementKind::Insert) {
      if (st.insertColumns.empty()) {
        for (size_t i = 0; i < st.values.size() && i < table.ColumnCount(); ++i) describe(st.values[i], i);
      } else {
        for (size_t i = 0; i < st.values.size() && i < st.insertColumns.size(); ++i)
          describe(st.values[i], ColumnIndex(table, st.insertColumns[i]));
      }
    }
    for (const ExprNode& node : st.where) {
      if (node.kind != ExprKind::Compare && node.kind != ExprKind::Like) continue;
      if (node.left.isColumn && !node.right.isColumn)
        describe(node.right.literal, ColumnIndex(table, node.left.column));
      if (node.right.isColumn && !node.left.isColumn)
        describe(node.left.literal, ColumnIndex(table, node.right.column));
    }
  } catch (const SqlException& e) {
    error = SqlError{e.code(), e.what()};
    return false;
  }
  return true;
}

bool Executor::OpenCursor(std::shared_ptr<const PreparedStatement> statement, std::unique_ptr<RowCursor>& cursor,
                          SqlError& error) {
  cursor.reset();
  if (!statement) {
    error = SqlError{SqlErrorCode::Internal, "no statement was prepared"};
    return false;
  }
  std::unique_ptr<RowCursor> c(new RowCursor());
  try {
    CheckBound(statement->Bindings());
    c->m_bindings = statement->Bindings();
    OpenOver(statement->Tree(), *c);
  } catch (const SqlException& e) {
    error = SqlError{e.code(), e.what()};
    return false;
  }
  c->m_keep = std::move(statement);
  cursor = std::move(c);
  return true;
}

bool Executor::OpenCursor(std::string_view sql, std::unique_ptr<RowCursor>& cursor, SqlError& error) {
  cursor.reset();
  std::shared_ptr<PreparedStatement> statement = PrepareStatement(sql, error);
  return statement && OpenCursor(std::move(statement), cursor, error);
}

bool RowCursor::Next() {
  if (m_done || m_failed) return false;
  const size_t sheetIndex = m_description.table.sheet;
  if (sheetIndex >= m_book->SheetCount() || &m_book->GetSheet(sheetIndex) != m_sheetSeen) {
    m_failed = true;
    m_error = SqlError{SqlErrorCode::Interrupted, "interrupted: the table was dropped while it was being read"};
    return false;
  }
  const xls::Sheet& sheet = *m_sheetSeen;
  Evaluator eval(*m_statement, m_bindings, sheet, *m_book, m_left, m_right);
  const uint32_t first = m_row;
  uint64_t count = 0;
  for (; m_row < m_end; ++m_row) {
    if (m_cancel && (m_row - first) % kCancelCheckRows == 0 && m_cancel->load(std::memory_order_relaxed)) {
      m_failed = true;
      m_error = SqlError{SqlErrorCode::Interrupted, "interrupted: the statement was cancelled"};
      return false;
    }
    if (!eval.Matches(m_row)) continue;
    if (m_count) {
      ++count;
      continue;
    }
    for (size_t i = 0; i < m_sourceColumns.size(); ++i) {
      m_cells[i].clear();
      m_cellKinds[i] = AppendCellText(sheet, *m_book, m_row, m_sourceColumns[i], m_cells[i]);
    }
    ++m_row;
    return true;
  }
  if (m_count) {
    m_cells[0] = std::to_string(count);
    m_cellKinds[0] = CellKind::Number;
    m_count = false;  // the one row is given; the next call ends
    m_done = false;
    m_row = m_end;
    return true;
  }
  m_done = true;
  return false;
}

void Executor::RunSelect(const PreparedStatement& statement, ExecuteResult& result) {
  RowCursor cursor;
  cursor.m_bindings = statement.Bindings();
  OpenOver(statement.Tree(), cursor);
  ResultSet& rows = result.rows;
  rows.columns = cursor.Columns();
  rows.kinds = cursor.Kinds();
  result.hasRows = true;
  while (cursor.Next()) {
    for (size_t i = 0; i < rows.columns.size(); ++i) {
      rows.cells.push_back(cursor.Text(i));
      rows.nulls.push_back(cursor.IsNull(i) ? 1 : 0);
    }
  }
  if (cursor.Failed()) throw SqlException(cursor.Error().code, cursor.Error().message);
}

}  // namespace transita::sql
