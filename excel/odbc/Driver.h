// The workbook ODBC driver: the handles the driver manager hands back to us (environment,
// connection, statement), their diagnostics, and the operations behind the entry points, in
// UTF-8. EntryPoints.cpp turns the ODBC calls (narrow and wide) into these.
// A connection opens one workbook (its current catalog) through the same open-workbook object
// as the in-process provider. A connection that may write shares the process's one open
// workbook of the file (the writer lock, the journal, the one open transaction); one that
// reads only (ReadOnly=1, SQL_ATTR_ACCESS_MODE read-only before connecting, or a workbook that
// cannot be kept) has a model of its own, read from the file and its journal without the lock
// and read again when a writer has made a change durable since, so connections of one process
// read side by side as those of several processes do.
// Thread: the driver manager serialises calls per handle; statements of one connection may be
// used from several threads, so every use of the workbook holds its mutex.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "excel/provider/OpenWorkbook.h"
#include "excel/provider/XlsxTarget.h"
#include "excel/sql/PreparedStatement.h"

namespace transita::xlsodbc {

inline constexpr const char* kDriverFileName = "libtransita_xlsodbc.so";
inline constexpr const char* kDbmsName = "EXCEL";
inline constexpr const char* kDbmsVersion = "08.00.0000";
inline constexpr const char* kDriverVersion = "01.00.0000";
inline constexpr const char* kMessagePrefix = "[Transita][Excel ODBC Driver]";

struct DiagRecord {
  std::string state;  // five characters
  SQLINTEGER native = 0;
  std::string message;  // with the driver's prefix
};

struct Handle {
  explicit Handle(SQLSMALLINT t) : type(t) {}
  virtual ~Handle() = default;
  SQLSMALLINT type;
  std::vector<DiagRecord> diags;
  SQLRETURN lastReturn = SQL_SUCCESS;

  void ClearDiags() { diags.clear(); }
  // Adds a record; returns SQL_ERROR.
  SQLRETURN Error(const char* state, const std::string& message);
  // Adds a warning record; returns SQL_SUCCESS_WITH_INFO.
  SQLRETURN Warn(const char* state, const std::string& message);
};

struct Env : Handle {
  Env() : Handle(SQL_HANDLE_ENV) {}
  SQLINTEGER odbcVersion = SQL_OV_ODBC3;
};

// What the connection string (and the data source's entries) asked for.
struct ConnectOptions {
  std::string dsn;
  std::string dbq;         // the workbook
  std::string defaultDir;  // its folder: the catalogs are the workbooks there
  bool readOnly = false;
  bool readOnlyGiven = false;  // ReadOnly= was given (ReadOnly=0: to write, or not at all)
  std::string firstRowHasNames = "1";
  bool imex = false;       // IMEX=1: a column of mixed values reads as text
  uint32_t guessRows = 8;  // MaxScanRows (TypeGuessRows): the rows a column's kind is guessed from
};

struct Stmt;

struct Dbc : Handle {
  explicit Dbc(Env* e) : Handle(SQL_HANDLE_DBC), env(e) {}
  Env* env;
  bool connected = false;
  ConnectOptions options;
  std::string outConnectionString;
  std::shared_ptr<jet::OpenWorkbook> workbook;  // the current catalog; empty when none is chosen
  std::string workbookPath;
  bool autocommit = true;
  // An Excel 2007+ workbook the connection may change: its changes go through the provider's
  // XlsxTarget (with the writer lock), its reads through `workbook`, a model read from the
  // file, read again after a commit (`xlsxStale`). In manual commit the target makes no save
  // points: COMMIT saves the transaction, ROLLBACK forgets it and opens the file again.
  std::shared_ptr<jet::XlsxTarget> xlsx;
  bool xlsxStale = false;    // the file changed since `workbook` was read from it
  bool xlsxPending = false;  // the transaction changed the workbook and is not committed
  std::string xlsxVersion;   // the file's version `workbook` was read from (a reader follows saves)
  // SQL_ATTR_ACCESS_MODE: read-only set before connecting opens for reading (as ReadOnly=1);
  // set afterwards, statements that change the workbook are refused.
  bool accessReadOnly = false;
  SQLUINTEGER loginTimeout = 0;
  std::vector<Stmt*> statements;

  // Makes `name` the current catalog: a path (with or without ".xls") or the name of a
  // workbook of DefaultDir. Opens it (sharing the process's open workbook of that file).
  SQLRETURN UseCatalog(const std::string& name);
  // UseCatalog of an Excel 2007+ workbook: its worksheets read into the engine's model, for
  // reading only (a sheet with cells past column 256 is refused saying so).
  SQLRETURN UseOpenXmlCatalog(const std::string& path);
  // Reads the model of an Excel 2007+ workbook's file into `workbook` again when the
  // connection committed a change since, or (a connection that only reads) a writer saved the
  // file; an error on `report` when the connection's own saved change cannot be read.
  bool FollowOpenXml(Handle& report);
  // Forgets the target's unsaved changes and opens the file again for changes; false (and
  // why in `failure`) when it cannot be, and the connection reads only.
  bool ReopenOpenXml(std::string& failure);
  // The current catalog's name: its path without ".xls"; empty when none is chosen.
  std::string CurrentCatalog() const;
  // The workbook of the current catalog, or an error on this handle (nullptr).
  jet::OpenWorkbook* Workbook(Handle& report);
  // Whether statements that change the workbook are refused, and why (for the message).
  bool ReadsOnly() const { return options.readOnly || accessReadOnly; }
  std::string ReadOnlyCause() const;
  // Ends the connection's transaction: saves its changes (and what auto-commit left for the
  // next save point), or discards them. A rollback with nothing to undo succeeds.
  SQLRETURN Commit(Handle& report);
  SQLRETURN Rollback(Handle& report);
};

// One column of a result: its name and how it is described.
struct ResultColumn {
  std::string name;
  std::string table;
  SQLSMALLINT sqlType = SQL_WVARCHAR;
  SQLULEN size = 255;
  SQLSMALLINT digits = 0;
  SQLSMALLINT nullable = SQL_NULLABLE;
  std::string typeName = "VARCHAR";
};

// The rows of a result, one at a time.
class ResultSource {
 public:
  virtual ~ResultSource() = default;
  std::vector<ResultColumn> columns;
  bool uses1904 = false;  // the workbook's date system, for the dates and numbers of its cells
  // Moves to the next row: 1 there is one, 0 the end, -1 failed (error set).
  virtual int Next(std::string& errorState, std::string& error) = 0;
  virtual bool IsNull(size_t column) const = 0;
  virtual const std::string& Text(size_t column) const = 0;
};

// Rows held in memory (catalog functions, type information).
class TableResult : public ResultSource {
 public:
  std::vector<std::vector<std::optional<std::string>>> rows;
  int Next(std::string&, std::string&) override {
    if (m_next >= rows.size()) return 0;
    m_current = m_next++;
    return 1;
  }
  bool IsNull(size_t column) const override { return !rows[m_current][column]; }
  const std::string& Text(size_t column) const override { return *rows[m_current][column]; }

 private:
  size_t m_next = 0, m_current = 0;
};

struct ParamBinding {
  bool bound = false;
  SQLSMALLINT ioType = SQL_PARAM_INPUT;
  SQLSMALLINT cType = SQL_C_DEFAULT;
  SQLSMALLINT sqlType = SQL_VARCHAR;
  SQLULEN columnSize = 0;
  SQLSMALLINT digits = 0;
  SQLPOINTER value = nullptr;
  SQLLEN bufferLength = 0;
  SQLLEN* indicator = nullptr;
};

struct ColBinding {
  bool bound = false;
  SQLSMALLINT cType = SQL_C_CHAR;
  SQLPOINTER value = nullptr;
  SQLLEN bufferLength = 0;
  SQLLEN* indicator = nullptr;
};

struct Stmt : Handle {
  explicit Stmt(Dbc* d) : Handle(SQL_HANDLE_STMT), dbc(d) {}
  Dbc* dbc;

  // The statement prepared once by the engine (its text, tree and ? markers); its values are
  // bound from the application's buffers each time it runs.
  std::shared_ptr<sql::PreparedStatement> prepared;
  size_t markers = 0;                   // its ? markers
  std::vector<ResultColumn> described;  // a prepared SELECT's columns, before it runs
  std::vector<ParamBinding> params;
  std::vector<ColBinding> cols;

  std::unique_ptr<ResultSource> result;
  bool onRow = false;
  SQLLEN rowCount = -1;
  // SQLGetData in pieces: the column read last and how far.
  SQLUSMALLINT getDataColumn = 0;
  size_t getDataOffset = 0;
  bool getDataDone = false;
  std::u16string wideCache;

  // Data at execution: the parameters still to come, and what SQLPutData gave.
  bool needData = false;
  std::vector<size_t> pendingParams;
  size_t pendingIndex = 0;
  bool putStarted = false;
  std::vector<std::optional<std::string>> putData;  // raw bytes per parameter, nullopt: NULL
  std::vector<bool> hasPutData;
  SQLULEN pendingRow = 0;
  // The failed parameter set undid the sets of the array before it (an .xlsx in auto-commit
  // saves an array once, with its last set).
  bool arrayUndone = false;

  // Attributes.
  SQLULEN rowArraySize = 1;
  SQLULEN rowBindType = SQL_BIND_BY_COLUMN;
  SQLULEN* rowsFetchedPtr = nullptr;
  SQLUSMALLINT* rowStatusPtr = nullptr;
  SQLULEN* rowBindOffsetPtr = nullptr;
  SQLULEN paramsetSize = 1;
  SQLULEN paramBindType = SQL_PARAM_BIND_BY_COLUMN;
  SQLULEN* paramsProcessedPtr = nullptr;
  SQLUSMALLINT* paramStatusPtr = nullptr;
  SQLULEN* paramBindOffsetPtr = nullptr;
  SQLULEN maxRows = 0;
  SQLULEN queryTimeout = 0;
  SQLULEN maxLength = 0;
  SQLULEN metadataId = SQL_FALSE;
  SQLULEN noscan = SQL_NOSCAN_OFF;

  void CloseCursor() {
    result.reset();
    onRow = false;
    getDataColumn = 0;
    getDataOffset = 0;
    getDataDone = false;
    needData = false;
  }
};

// Connection.
SQLRETURN Connect(Dbc& dbc, const std::string& connectionString);
SQLRETURN ConnectDsn(Dbc& dbc, const std::string& dsn);
void Disconnect(Dbc& dbc);
SQLRETURN EndTran(Dbc& dbc, SQLSMALLINT completion);

// Information: a text, or a number of 16 or 32 bits.
struct InfoValue {
  enum class Kind { Text, U16, U32 } kind = Kind::Text;
  std::string text;
  SQLUINTEGER number = 0;
};
bool GetInfo(Dbc& dbc, SQLUSMALLINT infoType, InfoValue& value);
bool FunctionSupported(SQLUSMALLINT function);
const std::vector<SQLUSMALLINT>& SupportedFunctions();

// Statements.
SQLRETURN Prepare(Stmt& stmt, const std::string& sql);
// The columns of the open result, or of the prepared SELECT before it runs; nullptr when none.
const std::vector<ResultColumn>* ResultColumns(const Stmt& stmt);
SQLRETURN Execute(Stmt& stmt);
SQLRETURN ExecDirect(Stmt& stmt, const std::string& sql);
SQLRETURN ParamData(Stmt& stmt, SQLPOINTER* value);
SQLRETURN PutData(Stmt& stmt, SQLPOINTER data, SQLLEN length);
SQLRETURN Fetch(Stmt& stmt);
SQLRETURN GetData(Stmt& stmt, SQLUSMALLINT column, SQLSMALLINT cType, SQLPOINTER target, SQLLEN bufferLength,
                  SQLLEN* indicator);
SQLRETURN BindCol(Stmt& stmt, SQLUSMALLINT column, SQLSMALLINT cType, SQLPOINTER target, SQLLEN bufferLength,
                  SQLLEN* indicator);
SQLRETURN BindParameter(Stmt& stmt, SQLUSMALLINT number, SQLSMALLINT ioType, SQLSMALLINT cType, SQLSMALLINT sqlType,
                        SQLULEN columnSize, SQLSMALLINT digits, SQLPOINTER value, SQLLEN bufferLength,
                        SQLLEN* indicator);
// The SQL type of a C type's value, for SQL_C_DEFAULT and SQLDescribeParam.
SQLSMALLINT DefaultCType(SQLSMALLINT sqlType);

// Catalog functions: a null argument is nullopt.
using Arg = std::optional<std::string>;
SQLRETURN Tables(Stmt& stmt, const Arg& catalog, const Arg& schema, const Arg& table, const Arg& types);
SQLRETURN Columns(Stmt& stmt, const Arg& catalog, const Arg& schema, const Arg& table, const Arg& column);
// SQLStatistics and SQLPrimaryKeys: the keys CREATE TABLE declared (PRIMARY KEY), as a
// unique index; empty for a table without.
SQLRETURN Statistics(Stmt& stmt, const Arg& catalog, const Arg& schema, const Arg& table);
SQLRETURN PrimaryKeys(Stmt& stmt, const Arg& catalog, const Arg& schema, const Arg& table);
SQLRETURN SpecialColumns(Stmt& stmt);
SQLRETURN TypeInfo(Stmt& stmt, SQLSMALLINT dataType);
// What a workbook has none of: foreign keys, procedures, privileges. Empty results with the
// standard columns.
enum class EmptyCatalog { ForeignKeys, Procedures, ProcedureColumns, TablePrivileges, ColumnPrivileges };
SQLRETURN EmptyCatalogResult(Stmt& stmt, EmptyCatalog which);
// SQLDescribeParam: what marker `number` (1-based) of the prepared statement stands for.
SQLRETURN DescribeParam(Stmt& stmt, SQLUSMALLINT number, SQLSMALLINT* type, SQLULEN* size, SQLSMALLINT* digits,
                        SQLSMALLINT* nullable);

// Column description.
// A text field sets `text` and `isText`; a number field sets `number`.
SQLRETURN ColAttribute(Stmt& stmt, SQLUSMALLINT column, SQLUSMALLINT field, std::string& text, bool& isText,
                       SQLLEN& number);

// UTF-8 text out as UTF-16 (invalid sequences of the workbook's own text become U+FFFD).
std::u16string Utf8ToUtf16(std::string_view text);

// A client's UTF-16 text that is not valid UTF-16 (a lone surrogate): refused as invalid UTF-8
// text is, never turned into U+FFFD in silence. The entry points report it as SQLSTATE 22018.
struct InvalidUtf16 : std::runtime_error {
  using std::runtime_error::runtime_error;
};
// A client's UTF-16 text as UTF-8; throws InvalidUtf16 on a lone surrogate.
std::string Utf16ToUtf8(const SQLWCHAR* text, size_t units);

}  // namespace transita::xlsodbc
