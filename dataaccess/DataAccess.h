// The operations of the data access layer that the program uses: property sets, opening a data
// source and a session, data source information, commands, column information, reading rows as
// text, schema rowsets, statement execution and the error texts. They work on any provider of
// the registry (Provider.h). No exception leaves them: they return result codes, objects and
// texts. Thread: any; a command or rowset is used by one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "dataaccess/OleDbTypes.h"
#include "dataaccess/Provider.h"
#include "dataaccess/SchemaRecords.h"

namespace transita {

class Controller;

// The log's texts for a statement that ran and returned no rows, and for an operation without
// a session; every layer above writes these.
inline constexpr const char* kOperationSucceeded = "RESULT: The operation completed SUCCESSFULLY";
inline constexpr const char* kNoConnection = "No Connection!";

// ---------------------------------------------------------------------------------------------
// Property sets. Each adds one entry (options required, status 0) at the end of the set.
void AddBoolProperty(PropertySet& set, PropertyId id, bool value);
void AddI2Property(PropertySet& set, PropertyId id, int16_t value);
void AddI4Property(PropertySet& set, PropertyId id, int32_t value);
void AddBstrProperty(PropertySet& set, PropertyId id, const std::string& value);

// The command rowset properties: DBPROP_IRowset true, DBPROP_UPDATABILITY 7, and with
// `withRowsetChange` DBPROP_IRowsetChange true as a third entry (the row copy's set).
PropertySet CommandRowsetProperties(bool withRowsetChange = false);

// ---------------------------------------------------------------------------------------------
// Connecting.
struct OpenDataSourceResult {
  HResult result = E_FAIL;
  // Set when every step succeeded.
  std::shared_ptr<DataSource> dataSource;
  // On failure: the provider's description of the failing step, or the "class not registered"
  // text of an unknown ProgID; a password in it is masked.
  std::string errorText;
  // The descriptions of the provider's further error records of a failed initialisation (an
  // ODBC driver often gives its summary first and the reason after it), masked the same way.
  std::vector<std::string> moreErrorTexts;
  explicit operator bool() const { return dataSource != nullptr; }
};

// Creates the provider's data source by ProgID, sets `initProperties` when the set has any,
// and initialises it.
OpenDataSourceResult OpenDataSource(const std::string& progId, PropertySet& initProperties);

// Opens a session; success only for a result of exactly S_OK (then `session` is set).
HResult OpenSession(const std::shared_ptr<DataSource>& dataSource, std::shared_ptr<Session>& session);

// One data source property (DBPROPSET_DATASOURCEINFO: DBPROP_DBMSNAME, DBPROP_DBMSVER,
// DBPROP_DATASOURCENAME; DBPROPSET_DATASOURCE: DBPROP_CURRENTCATALOG) as a copied value.
HResult GetDataSourceInfo(DataSource& dataSource, PropertySetId set, PropertyId id, Variant& value);
// The same as text; nullopt when the call fails.
std::optional<std::string> GetDataSourceInfoText(DataSource& dataSource, PropertySetId set, PropertyId id);

// ---------------------------------------------------------------------------------------------
// Commands and rows.

// Creates a command with the statement text (dialect DBGUID_DBSQL). On failure the session
// holds the error records.
HResult CreateCommand(Session& session, const std::string& text, std::unique_ptr<Command>& command);

// Sets the rowset properties and executes. Returns the provider's code: callers count only
// S_OK as success (a positive warning is a failure). `rowset` is set when rows came back.
HResult ExecuteCommand(Command& command, PropertySet& rowsetProperties, std::unique_ptr<Rowset>& rowset);

// The column information; a result other than S_OK counts as failure.
HResult GetColumnInfo(Rowset& rowset, std::vector<ColumnInfo>& columns);

// The text row buffer and its binding: one 8,200-byte slot per bound column (slot i serves
// ordinal i+1), zero-filled, allocated once per statement and reused for every row.
class TextRow {
 public:
  TextRow() = default;
  size_t ColumnCount() const { return m_count; }
  bool IsBound() const { return m_slots != nullptr; }
  TextSlot& operator[](size_t index) { return m_slots[index]; }
  const TextSlot& operator[](size_t index) const { return m_slots[index]; }
  std::span<TextSlot> Slots() { return {m_slots.get(), m_count}; }
  bool IsNull(size_t index) const { return m_slots[index].status == DBSTATUS_S_ISNULL; }
  bool IsTruncated(size_t index) const { return m_slots[index].status == DBSTATUS_S_TRUNCATED; }
  std::string_view Text(size_t index) const { return {m_slots[index].value, m_slots[index].length}; }
  void Release() {
    m_slots.reset();
    m_count = 0;
  }

 private:
  friend HResult BindAsText(Rowset& rowset, size_t columnCount, TextRow& row);
  std::unique_ptr<TextSlot[]> m_slots;
  size_t m_count = 0;
};

// Binds ordinals 1..columnCount as text into `row` (DB_E_BADBINDINFO for 0 columns,
// DB_E_BADORDINAL for more columns than the rowset has).
HResult BindAsText(Rowset& rowset, size_t columnCount, TextRow& row);

// Reads the next row into `row`. False at the end of the rowset or on an error (a negative
// conversion result also ends the reading); `endResult`, when given, receives the code that
// ended it (DB_S_ENDOFROWSET at a clean end).
bool FetchNext(Rowset& rowset, TextRow& row, HResult* endResult = nullptr);

// Releases the rowset and the command (either may be empty).
void CloseRowset(std::unique_ptr<Rowset>& rowset, std::unique_ptr<Command>& command);
void CloseRowset(std::unique_ptr<Rowset>& rowset);

// ---------------------------------------------------------------------------------------------
// Schema rowsets, read into the records of SchemaRecords.h.
struct SchemaRowset {
  SchemaId schema = SchemaId::Catalogs;
  std::unique_ptr<Rowset> rowset;
  TextRow row;
};

// Opens a schema rowset with the restrictions and binds its record; S_OK exactly on success.
// On failure the session holds the error records and the result code is what
// OleDbErrorText formats.
HResult OpenSchemaRowset(Session& session, SchemaId schema, const Restrictions& restrictions, SchemaRowset& rowset);

// The restriction vector with one entry set (TABLES type, COLUMNS or INDEXES table name).
Restrictions TableTypeRestriction(const std::string& tableType);
Restrictions ColumnsOfTable(const std::string& tableName);
Restrictions IndexesOfTable(const std::string& tableName);

// Reads the next schema row into the record of its rowset's kind; false at the end.
bool FetchNext(SchemaRowset& rowset, CatalogRecord& record);
bool FetchNext(SchemaRowset& rowset, TableRecord& record);
bool FetchNext(SchemaRowset& rowset, ColumnRecord& record);
bool FetchNext(SchemaRowset& rowset, IndexRecord& record);

void CloseRowset(SchemaRowset& rowset);

// ---------------------------------------------------------------------------------------------
// Statements and error texts.

// One statement run on a session: its command and its rowset (when rows came back), or, when
// it could not run, the provider's error text (the command and the rowset are then released).
struct StatementRun {
  std::unique_ptr<Command> command;
  std::unique_ptr<Rowset> rowset;
  std::string errorText;
  bool ran = false;
};

// Creates the command and executes it with `rowsetProperties`. The error text is that of the
// command, or of the session when no command could be created. Thread: the session's.
StatementRun RunStatement(Session& session, const std::string& statement,
                          PropertySet rowsetProperties = CommandRowsetProperties());

// How much of a statement's outcome an operation logs (ExecuteSql, ShowQueryResult,
// QueryFirstValue). What they always log (a missing connection, rows they show) is logged
// either way.
//   Quiet    nothing more: the caller tells the outcome itself, or needs none.
//   Outcome  the provider's text of a failure and the success line as well.
enum class Report : uint8_t { Quiet, Outcome };

// Runs one statement whose rows are not needed. Without a session logs "E::No Connection!" and
// returns false. A failure returns false and, with Report::Outcome, logs "T::" and the
// provider's text; success without rows logs "RESULT: The operation completed SUCCESSFULLY"
// with Report::Outcome; a rowset is released unread and nothing is logged for it.
bool ExecuteSql(Controller& controller, const std::shared_ptr<Session>& session, const std::string& sql, Report report);

// The description of the first error record of the object's last failing call, or
// "Unknown Error!" when it has none (or no object). A password in it is masked.
std::string ProviderErrorText(const ProviderObject* object, InterfaceId iid);
// The descriptions of all its error records, masked; none when it has none.
std::vector<std::string> ProviderErrorTexts(const ProviderObject* object, InterfaceId iid);

// "%s \r\n failed with error code:[0x%08x] \r\n discription:%s" with the context, the calling
// thread's last system error (errno) and the system's text of it.
std::string SystemErrorText(const std::string& context);
std::string SystemErrorText(const std::string& context, int errorCode);

// The same format with an OLE DB result code and the text of our message table (empty when the
// table has no text for the code).
std::string OleDbErrorText(HResult result, const std::string& context);

// The message table's text of a result code, or empty.
std::string OleDbMessageText(HResult result);

// A copy of a connection string or error text with every password value masked: "PWD=...;" and
// "Password=...;" (any letter case, braced values included) become "PWD=*****;".
std::string MaskPasswords(const std::string& text);

}  // namespace transita
