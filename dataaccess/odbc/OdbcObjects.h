// The ODBC provider's objects (internal to dataaccess/odbc): data source, session, command and
// rowset, and the schema rowset builder the session uses.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "dataaccess/MemoryRowset.h"
#include "dataaccess/odbc/OdbcHandle.h"
#include "dataaccess/odbc/OdbcProvider.h"

namespace transita::odbc {

class OdbcDataSource : public DataSource {
 public:
  explicit OdbcDataSource(OdbcProviderKind kind) : m_kind(kind) {}
  ~OdbcDataSource() override;  // wipes the password it kept

  HResult SetProperties(PropertySet& properties) override;
  HResult Initialize() override;
  HResult CreateSession(std::shared_ptr<Session>& session) override;
  HResult GetProperty(PropertySetId set, PropertyId id, Variant& value) override;

 private:
  HResult GetInfoText(SQLUSMALLINT infoType, Variant& value);
  // The seconds a request may wait for the server (DBPROP_INIT_GENERALTIMEOUT or the default).
  int32_t RequestTimeoutSeconds() const;

  const OdbcProviderKind m_kind;
  std::mutex m_mutex;
  OdbcInitSettings m_settings;
  std::shared_ptr<OdbcConnection> m_connection;
};

class OdbcSession : public Session {
 public:
  OdbcSession(std::shared_ptr<DataSource> dataSource, std::shared_ptr<OdbcConnection> connection, std::string secret)
      : m_dataSource(std::move(dataSource)), m_connection(std::move(connection)), m_secret(std::move(secret)) {}
  ~OdbcSession() override;  // wipes its copy of the password

  HResult CreateCommand(std::unique_ptr<Command>& command) override;
  HResult OpenSchemaRowset(SchemaId schema, const Restrictions& restrictions, std::unique_ptr<Rowset>& rowset) override;
  std::shared_ptr<DataSource> GetDataSource() const override { return m_dataSource; }
  HResult Commit() override;
  HResult BeginBatch() override;
  HResult EndBatch() override;

 private:
  // The session's current catalog, or nullopt when the driver does not say.
  std::optional<std::string> CurrentCatalog();

  HResult ReadCatalogs(const Restrictions& restrictions, MemoryRowset& out);
  HResult ReadTables(const Restrictions& restrictions, MemoryRowset& out);
  HResult ReadColumns(const Restrictions& restrictions, MemoryRowset& out);
  HResult ReadIndexes(const Restrictions& restrictions, MemoryRowset& out);

  // Allocates a statement; on failure records the connection's diagnostics.
  HResult NewStatement(OdbcHandle& statement);
  // Records the statement's diagnostics and returns `result`.
  HResult FailFrom(const OdbcHandle& statement, HResult result);
  std::string PatternArgument(const std::string& name);
  // The schema an unqualified table name resolves to for this login, or nullopt when the
  // driver does not tell (read once).
  std::optional<std::string> DefaultSchema();

  std::shared_ptr<DataSource> m_dataSource;
  std::shared_ptr<OdbcConnection> m_connection;
  std::string m_secret;
  std::string m_escape;
  bool m_escapeRead = false;
  std::optional<std::string> m_defaultSchema;
  bool m_defaultSchemaRead = false;
  bool m_inBatch = false;  // autocommit switched off by BeginBatch
};

// A statement handle shared by a command and the rowset it opened.
struct OdbcStatement {
  std::shared_ptr<OdbcConnection> connection;
  OdbcHandle handle;
  ~OdbcStatement() {
    if (!connection) return;
    auto lock = connection->LockCalls();
    handle.Reset();
  }
};

class OdbcCommand : public Command {
 public:
  OdbcCommand(std::shared_ptr<OdbcConnection> connection, std::string secret)
      : m_connection(std::move(connection)), m_secret(std::move(secret)) {}

  HResult SetCommandText(const std::string& text) override;
  // Prepares the text once (SQLPrepare) and binds the values to its markers (SQLBindParameter:
  // texts as SQL_VARCHAR, numbers as SQL_NUMERIC of their own digits, or SQL_DOUBLE when
  // written with an exponent); the Executes that follow run it with SQLExecute. E_NOTIMPL when
  // the driver cannot prepare the text or count its markers.
  HResult SetParameters(std::span<const ParameterValue> values) override;
  HResult SetProperties(PropertySet& properties) override;
  HResult Execute(std::unique_ptr<Rowset>& rowset) override;

 private:
  // The statement's outcome after SQLExecDirect or SQLExecute returned rc: errors, warnings,
  // the rowset when it gives rows (the caller holds the call lock).
  HResult Finish(SQLRETURN rc, std::shared_ptr<OdbcStatement> statement, std::unique_ptr<Rowset>& rowset);

  std::shared_ptr<OdbcConnection> m_connection;
  std::string m_secret;
  std::string m_text;
  // The prepared text and the values bound to it (the driver reads them at each SQLExecute).
  std::shared_ptr<OdbcStatement> m_prepared;
  SQLSMALLINT m_markers = 0;
  bool m_bound = false;
  std::vector<std::string> m_values;
  std::vector<SQLLEN> m_lengths;
};

class OdbcRowset : public Rowset {
 public:
  OdbcRowset(std::shared_ptr<OdbcStatement> statement, SQLSMALLINT columnCount, std::string secret)
      : m_statement(std::move(statement)), m_columnCount(columnCount), m_secret(std::move(secret)) {}

  HResult GetColumnInfo(std::vector<ColumnInfo>& columns) override;
  HResult NextRow() override;
  HResult GetDataAsText(std::span<TextSlot> slots) override;
  // Binds the columns that always fit a slot (SQLBindCol, SQL_C_CHAR, straight into the
  // caller's slots; approximate numbers as SQL_C_DOUBLE, written into the slot as text after
  // the fetch) and reads the rest (long and binary columns) with SQLGetData in pieces.
  HResult NextRowAsText(std::span<TextSlot> slots) override;
  std::optional<LongValue> GetLongValue(size_t index) const override;

 private:
  // Describes the result columns once (the caller holds the connection's call lock).
  HResult DescribeColumns();
  // Decides once which columns are bound: those whose every value fits a slot as text, and
  // when the driver reads unbound columns only after the bound ones, only those before the
  // first column that is not.
  void PlanBinding();
  // Binds the planned columns of `slots`, replacing an earlier binding; false (with records)
  // when the driver refused.
  bool BindSlots(std::span<TextSlot> slots);
  // Drops the binding, so the next SQLFetch writes nowhere.
  void Unbind();
  // Sets a bound column's length and status from its indicator after a fetch; a value the
  // driver cut (its size was understated) is read again whole when the driver allows it.
  bool FinishBoundValue(SQLHSTMT handle, size_t index, TextSlot& slot);
  // Reads the unbound columns of the current row and finishes the bound ones, in column order,
  // from column `first` on.
  HResult ReadRow(SQLHSTMT handle, std::span<TextSlot> slots, size_t first = 0);
  // Reads one value into its slot: text as the driver converts it, binary values as
  // upper-case hexadecimal text; a value longer than the slot goes on in pieces into
  // m_long[index]. False (with records) when the driver failed.
  bool ReadValue(SQLHSTMT handle, size_t index, TextSlot& slot);
  bool ReadTextValue(SQLHSTMT handle, size_t index, TextSlot& slot);
  bool ReadBinaryValue(SQLHSTMT handle, size_t index, TextSlot& slot);
  // An approximate number (REAL, FLOAT, DOUBLE) is read as a double, not as the driver's text
  // of it (which may keep only 6 digits, as MariaDB's gives a FLOAT): the slot gets the
  // shortest text that reads back as the column's value (ShortestNumberText; a REAL as a
  // float). False (with records) when the driver failed.
  bool ReadApproximateValue(SQLHSTMT handle, size_t index, TextSlot& slot);
  void WriteApproximate(size_t index, double value, TextSlot& slot) const;
  bool IsApproximate(size_t index) const;

  std::shared_ptr<OdbcStatement> m_statement;
  SQLSMALLINT m_columnCount;
  std::string m_secret;
  std::vector<ColumnInfo> m_columns;
  bool m_columnsRead = false;
  bool m_onRow = false;
  // Per column: the whole of the current row's value when it did not fit its slot.
  struct LongBuffer {
    std::string text;
    bool held = false;
    bool cut = false;
  };
  std::vector<LongBuffer> m_long;
  std::vector<unsigned char> m_piece;  // a binary piece before it becomes hexadecimal text

  std::vector<SQLSMALLINT> m_sqlTypes;  // per column, as described
  bool m_bindingPlanned = false;
  bool m_getDataOfBound = false;  // SQL_GD_BOUND: a bound column may be read with SQLGetData
  std::vector<bool> m_bindable;   // per column: bound when the caller's slots reach it
  std::vector<SQLLEN> m_indicators;
  std::vector<double> m_doubles;  // per column: where a bound approximate number is fetched
  // The slots the driver writes into, or null when nothing is bound.
  TextSlot* m_boundSlots = nullptr;
  size_t m_boundCount = 0;
  HResult m_rowResult = S_OK;  // what reading the current bound row gave
};

// OLE DB type and column flags of an ODBC SQL type.
DBType OleDbTypeOfSqlType(SQLSMALLINT sqlType);
uint32_t ColumnFlagsOf(SQLSMALLINT sqlType, SQLULEN size, SQLSMALLINT nullable);

// Of the rows of a catalog function, keeps those of one table name: the rows that carry it
// exactly when there are any, otherwise those that carry it without regard to case (of several
// such names, the first in byte order), so two tables whose names differ only in case never
// merge.
void KeepOneTableName(std::vector<MemoryRowset::Row>& rows, size_t nameColumn, const std::string& name);

// Of the rows of a catalog function asked for one catalog, keeps those of that catalog as it is
// spelt when there are any: a driver that compares catalog names without case (MariaDB's) also
// gives the rows of a database whose name differs in case only, which a server that keeps the
// case of names holds apart ("SalesEU" and "saleseu").
void KeepOneCatalog(std::vector<MemoryRowset::Row>& rows, size_t catalogColumn, const std::string& catalog);

// The catalog list with `current` (the session's catalog) in it as spelt: a driver that folds
// names differing in case only into one row may have left it out. It goes before the first
// row that differs from it in case only, else at the end.
void ListCurrentCatalog(std::vector<MemoryRowset::Row>& rows, size_t catalogColumn, const std::string& current);

// Keeps the rows of one schema when they come from several: the `preferred` one (the login's
// default schema, compared without case) when it is among them, otherwise the first listed.
void KeepOneSchema(std::vector<MemoryRowset::Row>& rows, size_t schemaColumn,
                   const std::optional<std::string>& preferred);

// The result code for an ODBC failure with the given SQLSTATE.
HResult ResultOfSqlState(const std::string& sqlState);

}  // namespace transita::odbc
