// The provider interface of the data access layer: what a data source, a session, a command
// and a rowset do, and the registry that creates a provider's data source by its ProgID.
// Providers ("MSDASQL", "SQLOLEDB" over ODBC, the workbook engine "Microsoft.Jet.OLEDB.4.0")
// implement these classes; nothing above dataaccess/ knows which provider it talks to.
//
// Rules every provider keeps:
// - No exception leaves a virtual; every call returns an HResult (OleDbTypes.h). A failing
//   call replaces the object's error records with the records of that failure (the first is
//   what ProviderErrorText shows); a successful call clears them, except that a call ending
//   in a positive warning keeps the warning's records.
// - Ownership: data sources and sessions are shared (std::shared_ptr), so a session in use by a
//   task survives its side releasing the connection; a session keeps its data source alive.
//   Commands and rowsets are owned by one operation (std::unique_ptr) and keep alive whatever
//   they need (a rowset may outlive the command that made it).
// - Threads: a data source and its sessions may be used from more than one thread, one call at
//   a time per command or rowset; the error records of an object are locked.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dataaccess/OleDbTypes.h"

namespace transita {

class Session;
class Command;
class Rowset;

// The error records of one provider object. Thread: any (locked).
class ProviderObject {
 public:
  virtual ~ProviderObject() = default;

  // The records of the last failing (or warning) call, first record first.
  std::vector<ErrorRecord> GetErrorRecords() const;

  // Whether the object gives error records for calls of `iid`; every object of the providers
  // here does.
  virtual bool SupportsErrorInfo(InterfaceId iid) const { return true; }

 protected:
  ProviderObject() = default;
  ProviderObject(const ProviderObject&) = delete;
  ProviderObject& operator=(const ProviderObject&) = delete;

  void ClearErrors();
  void SetErrors(std::vector<ErrorRecord> records);
  // Sets one record and returns its result code, for `return Fail(E_FAIL, "text");`.
  HResult Fail(HResult result, std::string description, std::string sqlState = {}, int32_t nativeError = 0);

 private:
  mutable std::mutex m_errorMutex;
  std::vector<ErrorRecord> m_errors;
};

// A data source object: created by the registry, given its initialisation properties, then
// initialised; sessions are created on it.
class DataSource : public ProviderObject, public std::enable_shared_from_this<DataSource> {
 public:
  // Takes the DBPROPSET_DBINIT properties (before Initialize). An unknown property is marked
  // DBPROPSTATUS_NOTSUPPORTED in its status and gives DB_E_ERRORSOCCURRED only if it is
  // required and the provider cannot do without it; providers here ignore unknown ones.
  virtual HResult SetProperties(PropertySet& properties) = 0;

  // Connects (opens the file, the server connection). S_OK or a failure with records.
  virtual HResult Initialize() = 0;

  // Creates a session; S_OK exactly on success (the caller counts anything else as failure).
  virtual HResult CreateSession(std::shared_ptr<Session>& session) = 0;

  // One property of DBPROPSET_DATASOURCEINFO (DBPROP_DBMSNAME, DBPROP_DBMSVER,
  // DBPROP_DATASOURCENAME) or DBPROPSET_DATASOURCE (DBPROP_CURRENTCATALOG), texts as VT_BSTR.
  // DB_E_ERRORSOCCURRED (with a record) when the property is not supported.
  virtual HResult GetProperty(PropertySetId set, PropertyId id, Variant& value) = 0;
};

// A session: commands and schema rowsets. It keeps its data source alive.
class Session : public ProviderObject {
 public:
  virtual HResult CreateCommand(std::unique_ptr<Command>& command) = 0;

  // Opens a schema rowset whose columns are the standard ones of that rowset, in the
  // standard's order and with their OLE DB types (StandardSchemaColumns in SchemaRecords.h).
  // `restrictions` holds up to StandardRestrictionCount(schema) entries; missing and nullopt
  // entries are unset. S_OK exactly on success; DB_E_NOTSUPPORTED when the provider has no such
  // rowset (the workbook provider has no CATALOGS); the ODBC providers refuse more restrictions
  // than the rowset takes with E_INVALIDARG.
  virtual HResult OpenSchemaRowset(SchemaId schema, const Restrictions& restrictions,
                                   std::unique_ptr<Rowset>& rowset) = 0;

  virtual std::shared_ptr<DataSource> GetDataSource() const = 0;

  // Makes what the session's commands changed durable now (a workbook is saved, a driver
  // connection commits). S_OK when it is, or when nothing was waiting; a failure gives an
  // error record with the reason.
  virtual HResult Commit() {
    ClearErrors();
    return S_OK;
  }
  // A batch of writes (a table's rows): BeginBatch lets the statements that follow become
  // durable together at EndBatch instead of one by one (a driver connection leaves autocommit
  // for the time; EndBatch commits and returns to autocommit). A provider that saves at points
  // of its own does nothing. EndBatch without a batch succeeds; a failed EndBatch gives an
  // error record, and the batch's writes are not durable.
  virtual HResult BeginBatch() { return S_OK; }
  virtual HResult EndBatch() { return S_OK; }
  // Rows the session's commands wrote that are not durable yet (a workbook's rows since its
  // last save; after a failed Commit, the rows that failure left off the disk). 0 for a
  // provider that cannot tell.
  virtual uint64_t UncommittedRows() const { return 0; }
};

// A value for a ? marker of a command's statement, as the literal written in its place would
// be: NULL, a text (without quotes), or a number written as text ("-12.5").
struct ParameterValue {
  enum class Kind : uint8_t { Null, Text, Number };
  Kind kind = Kind::Null;
  std::string_view text;
};

// A command: one statement text in the provider's SQL dialect, executed with rowset properties.
// A provider keeps the statement it prepared from the text for every Execute until the text is
// set again, so a statement with ? markers run once per row is parsed once.
class Command : public ProviderObject {
 public:
  virtual HResult SetCommandText(const std::string& text) = 0;

  // Binds `values` to the statement's ? markers in order, for the Executes that follow (until
  // they are bound again or the text is set again); the provider copies what it keeps. Fails
  // when their number is not the statement's, or a Number is no number. E_NOTIMPL from a
  // provider that takes no markers: the caller then writes the values into the text.
  virtual HResult SetParameters(std::span<const ParameterValue> /*values*/) {
    return Fail(E_NOTIMPL, "The provider takes no parameter values.");
  }

  // Takes the DBPROPSET_ROWSET properties for the next Execute (DBPROP_IRowset,
  // DBPROP_UPDATABILITY, DBPROP_IRowsetChange); a provider may ignore what it need not honour.
  virtual HResult SetProperties(PropertySet& properties) = 0;

  // Runs the statement. On success `rowset` holds the result rows, or stays empty for a
  // statement that returns none. S_OK when it ran cleanly; a positive code (with records) when
  // it ran with warnings, which ExecuteCommand counts as failure; negative when it failed.
  virtual HResult Execute(std::unique_ptr<Rowset>& rowset) = 0;
};

// A rowset read forwards, one row at a time, every value converted to text.
class Rowset : public ProviderObject {
 public:
  // The result columns, ordinals 1..N in order.
  virtual HResult GetColumnInfo(std::vector<ColumnInfo>& columns) = 0;

  // Moves to the next row: S_OK when there is one, DB_S_ENDOFROWSET at the end, negative on
  // an error (with records).
  virtual HResult NextRow() = 0;

  // Converts the current row's columns 1..slots.size() into the slots (value, length, status
  // as TextSlot says; integers in decimal, booleans as "1"/"0", dates as "yyyy-mm-dd
  // hh:mm:ss", GUIDs as "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}"). Called at most once per row.
  // S_OK; DB_S_ERRORSOCCURRED when a value could not be converted (its status says which);
  // negative on an error. It does no heap allocation per row.
  virtual HResult GetDataAsText(std::span<TextSlot> slots) = 0;

  // Moves to the next row and converts it into the slots: what NextRow and then GetDataAsText
  // give, in one call (S_OK or DB_S_ERRORSOCCURRED with a row, DB_S_ENDOFROWSET at the end,
  // negative on an error). A provider may bind the slots to the columns on the first call and
  // let the driver fill them as it moves; the slots must then stay in place while rows are
  // read this way (a different span binds anew, and a later NextRow reads unbound again).
  virtual HResult NextRowAsText(std::span<TextSlot> row) {
    const HResult hr = NextRow();
    if (hr != S_OK) return hr;
    return GetDataAsText(row);
  }

  // The whole of a value of the current row whose slot holds only its first part (status
  // DBSTATUS_S_TRUNCATED), for a provider that reads long values in pieces: at most
  // kLongValueBytes of it, `cut` when the value was longer still. Valid until the next
  // NextRow. nullopt when the provider kept nothing more than the slot for that column.
  virtual std::optional<LongValue> GetLongValue(size_t /*index*/) const { return std::nullopt; }

  // The type of the current row's value in column `index` (0-based) itself, for a provider
  // whose values each have a kind of their own whatever their column's type (a workbook's
  // cells, as a VARIANT column's values do): DBTYPE_WSTR for a text, DBTYPE_R8 for a number,
  // DBTYPE_DATE for a date, DBTYPE_BOOL for a yes/no value, DBTYPE_ERROR for an error value,
  // DBTYPE_NULL for none. DBTYPE_EMPTY when the provider does not tell (the column's type
  // holds for every value). Valid until the next NextRow.
  virtual DBType GetValueType(size_t /*index*/) const { return DBTYPE_EMPTY; }
};

// The ProgIDs of the providers the program knows: the two over ODBC and the workbook engine.
inline constexpr const char* kMsdasqlProgId = "MSDASQL";
inline constexpr const char* kSqloledbProgId = "SQLOLEDB";
inline constexpr const char* kJetProgId = "Microsoft.Jet.OLEDB.4.0";
// The workbook provider of Excel 2007+ workbooks (.xlsx, .xlsm; .xls through the one above).
inline constexpr const char* kAceProgId = "Microsoft.ACE.OLEDB.12.0";

// Creates a fresh, uninitialised data source of one provider. Must not throw.
using ProviderFactory = std::function<std::shared_ptr<DataSource>()>;

// The providers the program knows, by ProgID (compared without regard to case). Thread: any.
class ProviderRegistry {
 public:
  static ProviderRegistry& Instance();

  // Registers or replaces the factory of `progId`.
  void Register(const std::string& progId, ProviderFactory factory);
  void Unregister(const std::string& progId);
  bool IsRegistered(const std::string& progId) const;
  std::vector<std::string> ProgIDs() const;

  // A new data source, or REGDB_E_CLASSNOTREG for an unknown ProgID and CO_E_CLASSSTRING for
  // an empty one.
  HResult Create(const std::string& progId, std::shared_ptr<DataSource>& dataSource) const;

 private:
  struct Entry {
    std::string progId;
    ProviderFactory factory;
  };
  mutable std::mutex m_mutex;
  std::vector<Entry> m_entries;
};

// Registers the providers built into the program ("MSDASQL", "SQLOLEDB"; the workbook engine
// registers its own). Safe to call more than once. Thread: any.
void RegisterBuiltInProviders();

}  // namespace transita
