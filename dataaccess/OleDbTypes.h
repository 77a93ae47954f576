// The vocabulary of the OLE DB-shaped data access layer: result codes, property identifiers and
// sets, the variant value of a property, column types and flags, value status codes, the text
// slot a value is read into, column information and error records. The numbers are those of
// the published OLE DB headers, so the callers' tables (type names, flags) read the same here.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace transita {

// ---------------------------------------------------------------------------------------------
// Result codes. Negative is failure; zero is success; a positive code is a success with a
// warning, which the callers of ExecuteCommand and OpenSession count as failure.
using HResult = int32_t;

constexpr bool Succeeded(HResult hr) { return hr >= 0; }
constexpr bool Failed(HResult hr) { return hr < 0; }
constexpr HResult MakeHResult(uint32_t code) { return static_cast<HResult>(code); }

inline constexpr HResult S_OK = 0;
inline constexpr HResult S_FALSE = 1;
inline constexpr HResult E_NOTIMPL = MakeHResult(0x80004001);
inline constexpr HResult E_NOINTERFACE = MakeHResult(0x80004002);
inline constexpr HResult E_POINTER = MakeHResult(0x80004003);
inline constexpr HResult E_UNEXPECTED = MakeHResult(0x8000FFFF);
inline constexpr HResult E_FAIL = MakeHResult(0x80004005);
inline constexpr HResult E_OUTOFMEMORY = MakeHResult(0x8007000E);
inline constexpr HResult E_INVALIDARG = MakeHResult(0x80070057);
inline constexpr HResult REGDB_E_CLASSNOTREG = MakeHResult(0x80040154);
inline constexpr HResult CO_E_CLASSSTRING = MakeHResult(0x800401F3);

inline constexpr HResult DB_E_BADACCESSORHANDLE = MakeHResult(0x80040E00);
inline constexpr HResult DB_E_CANTCONVERTVALUE = MakeHResult(0x80040E07);
inline constexpr HResult DB_E_BADBINDINFO = MakeHResult(0x80040E08);
inline constexpr HResult DB_SEC_E_PERMISSIONDENIED = MakeHResult(0x80040E09);
inline constexpr HResult DB_E_NOCOMMAND = MakeHResult(0x80040E0C);
inline constexpr HResult DB_E_BADCOLUMNID = MakeHResult(0x80040E11);
inline constexpr HResult DB_E_ERRORSINCOMMAND = MakeHResult(0x80040E14);
inline constexpr HResult DB_E_CANTCANCEL = MakeHResult(0x80040E15);
inline constexpr HResult DB_E_DIALECTNOTSUPPORTED = MakeHResult(0x80040E16);
inline constexpr HResult DB_E_NOTFOUND = MakeHResult(0x80040E19);
inline constexpr HResult DB_E_UNSUPPORTEDCONVERSION = MakeHResult(0x80040E1D);
inline constexpr HResult DB_E_ERRORSOCCURRED = MakeHResult(0x80040E21);
inline constexpr HResult DB_E_NOAGGREGATION = MakeHResult(0x80040E22);
inline constexpr HResult DB_E_INTEGRITYVIOLATION = MakeHResult(0x80040E2F);
inline constexpr HResult DB_E_ABORTLIMITREACHED = MakeHResult(0x80040E31);
inline constexpr HResult DB_E_NOTABLE = MakeHResult(0x80040E37);
inline constexpr HResult DB_E_DUPLICATETABLEID = MakeHResult(0x80040E3F);
inline constexpr HResult DB_E_TABLEINUSE = MakeHResult(0x80040E40);
inline constexpr HResult DB_E_BADPROPERTYVALUE = MakeHResult(0x80040E44);
inline constexpr HResult DB_E_BADACCESSORFLAGS = MakeHResult(0x80040E46);
inline constexpr HResult DB_SEC_E_AUTH_FAILED = MakeHResult(0x80040E4D);
inline constexpr HResult DB_E_CANCELED = MakeHResult(0x80040E4E);
inline constexpr HResult DB_E_ALREADYINITIALIZED = MakeHResult(0x80040E52);
inline constexpr HResult DB_E_NOTSUPPORTED = MakeHResult(0x80040E53);
inline constexpr HResult DB_E_BADORDINAL = MakeHResult(0x80040E55);
inline constexpr HResult DB_E_DATAOVERFLOW = MakeHResult(0x80040E57);
inline constexpr HResult DB_E_OBJECTOPEN = MakeHResult(0x80040E05);
inline constexpr HResult DB_E_BADROWHANDLE = MakeHResult(0x80040E04);

inline constexpr HResult DB_S_ROWLIMITEXCEEDED = MakeHResult(0x00040EC0);
inline constexpr HResult DB_S_ENDOFROWSET = MakeHResult(0x00040EC6);
inline constexpr HResult DB_S_NORESULT = MakeHResult(0x00040EC9);
inline constexpr HResult DB_S_DIALECTIGNORED = MakeHResult(0x00040ECD);
inline constexpr HResult DB_S_ERRORSRETURNED = MakeHResult(0x00040ED2);
inline constexpr HResult DB_S_ERRORSOCCURRED = MakeHResult(0x00040EDA);

// ---------------------------------------------------------------------------------------------
// Property sets and identifiers.
enum class PropertySetId : uint8_t {
  DBInit,          // DBPROPSET_DBINIT: initialisation properties of a data source
  Rowset,          // DBPROPSET_ROWSET: properties of the rowset a command opens
  DataSourceInfo,  // DBPROPSET_DATASOURCEINFO: DBMS name, version, data source name
  DataSource,      // DBPROPSET_DATASOURCE: current catalog
};

using PropertyId = uint32_t;

inline constexpr PropertyId DBPROP_AUTH_ENCRYPT_PASSWORD = 6;
inline constexpr PropertyId DBPROP_AUTH_MASK_PASSWORD = 8;
inline constexpr PropertyId DBPROP_AUTH_PASSWORD = 9;
inline constexpr PropertyId DBPROP_AUTH_USERID = 12;
inline constexpr PropertyId DBPROP_INIT_DATASOURCE = 59;
inline constexpr PropertyId DBPROP_INIT_MODE = 63;
inline constexpr PropertyId DBPROP_INIT_PROMPT = 64;
inline constexpr PropertyId DBPROP_INIT_TIMEOUT = 66;
inline constexpr PropertyId DBPROP_INIT_GENERALTIMEOUT = 284;
inline constexpr PropertyId DBPROP_INIT_PROVIDERSTRING = 160;
inline constexpr PropertyId DBPROP_INIT_CATALOG = 233;

inline constexpr PropertyId DBPROP_CURRENTCATALOG = 37;
inline constexpr PropertyId DBPROP_DATASOURCENAME = 38;
inline constexpr PropertyId DBPROP_DBMSNAME = 40;
inline constexpr PropertyId DBPROP_DBMSVER = 41;

inline constexpr PropertyId DBPROP_UPDATABILITY = 117;
inline constexpr PropertyId DBPROP_IRowset = 126;
inline constexpr PropertyId DBPROP_IRowsetChange = 127;

inline constexpr int32_t DB_MODE_SHARE_DENY_NONE = 16;
inline constexpr int16_t DBPROMPT_NOPROMPT = 4;
inline constexpr int32_t DBPROPVAL_UP_CHANGE = 1;
inline constexpr int32_t DBPROPVAL_UP_DELETE = 2;
inline constexpr int32_t DBPROPVAL_UP_INSERT = 4;

inline constexpr uint32_t DBPROPOPTIONS_REQUIRED = 0;
inline constexpr uint32_t DBPROPSTATUS_OK = 0;
inline constexpr uint32_t DBPROPSTATUS_NOTSUPPORTED = 1;
inline constexpr uint32_t DBPROPSTATUS_BADVALUE = 2;
inline constexpr uint32_t DBPROPSTATUS_NOTSET = 8;

// Variant types of property values and restrictions.
enum VarType : uint16_t {
  VT_EMPTY = 0,
  VT_I2 = 2,
  VT_I4 = 3,
  VT_BSTR = 8,
  VT_BOOL = 11,
};

inline constexpr int16_t VARIANT_TRUE = -1;
inline constexpr int16_t VARIANT_FALSE = 0;

// A property value: empty, a 16- or 32-bit integer, a boolean (VARIANT_TRUE -1 or
// VARIANT_FALSE 0, kept in `integer`) or a text (UTF-8, kept in `text`).
struct Variant {
  VarType type = VT_EMPTY;
  int32_t integer = 0;
  std::string text;

  static Variant Bool(bool value) { return {VT_BOOL, value ? VARIANT_TRUE : VARIANT_FALSE, {}}; }
  static Variant I2(int16_t value) { return {VT_I2, value, {}}; }
  static Variant I4(int32_t value) { return {VT_I4, value, {}}; }
  static Variant Bstr(std::string value) { return {VT_BSTR, 0, std::move(value)}; }
  bool operator==(const Variant&) const = default;
};

// One property entry: identifier, options (always required), status (filled by the provider)
// and value. The column identifier of OLE DB is always DB_NULLID here and therefore left out.
struct Property {
  PropertyId id = 0;
  uint32_t options = DBPROPOPTIONS_REQUIRED;
  uint32_t status = DBPROPSTATUS_OK;
  Variant value;
};

// A property set: the set identifier and its properties in the order they were added.
struct PropertySet {
  PropertySetId set = PropertySetId::DBInit;
  std::vector<Property> properties;

  // The first property with `id`, or null.
  const Property* Find(PropertyId id) const {
    for (const Property& property : properties)
      if (property.id == id) return &property;
    return nullptr;
  }
};

// ---------------------------------------------------------------------------------------------
// Columns.
using DBType = uint16_t;
inline constexpr DBType DBTYPE_EMPTY = 0;
inline constexpr DBType DBTYPE_NULL = 1;
inline constexpr DBType DBTYPE_I2 = 2;
inline constexpr DBType DBTYPE_I4 = 3;
inline constexpr DBType DBTYPE_R4 = 4;
inline constexpr DBType DBTYPE_R8 = 5;
inline constexpr DBType DBTYPE_CY = 6;
inline constexpr DBType DBTYPE_DATE = 7;
inline constexpr DBType DBTYPE_BSTR = 8;
inline constexpr DBType DBTYPE_ERROR = 10;
inline constexpr DBType DBTYPE_BOOL = 11;
inline constexpr DBType DBTYPE_VARIANT = 12;
inline constexpr DBType DBTYPE_DECIMAL = 14;
inline constexpr DBType DBTYPE_I1 = 16;
inline constexpr DBType DBTYPE_UI1 = 17;
inline constexpr DBType DBTYPE_UI2 = 18;
inline constexpr DBType DBTYPE_UI4 = 19;
inline constexpr DBType DBTYPE_I8 = 20;
inline constexpr DBType DBTYPE_UI8 = 21;
inline constexpr DBType DBTYPE_GUID = 72;
inline constexpr DBType DBTYPE_BYTES = 128;
inline constexpr DBType DBTYPE_STR = 129;
inline constexpr DBType DBTYPE_WSTR = 130;
inline constexpr DBType DBTYPE_NUMERIC = 131;
inline constexpr DBType DBTYPE_DBDATE = 133;
inline constexpr DBType DBTYPE_DBTIME = 134;
inline constexpr DBType DBTYPE_DBTIMESTAMP = 135;

// DBCOLUMNFLAGS.
inline constexpr uint32_t DBCOLUMNFLAGS_ISBOOKMARK = 0x01;
inline constexpr uint32_t DBCOLUMNFLAGS_MAYDEFER = 0x02;
inline constexpr uint32_t DBCOLUMNFLAGS_WRITE = 0x04;
inline constexpr uint32_t DBCOLUMNFLAGS_WRITEUNKNOWN = 0x08;
inline constexpr uint32_t DBCOLUMNFLAGS_ISFIXEDLENGTH = 0x10;
inline constexpr uint32_t DBCOLUMNFLAGS_ISNULLABLE = 0x20;
inline constexpr uint32_t DBCOLUMNFLAGS_MAYBENULL = 0x40;
inline constexpr uint32_t DBCOLUMNFLAGS_ISLONG = 0x80;
inline constexpr uint32_t DBCOLUMNFLAGS_ISROWID = 0x100;
inline constexpr uint32_t DBCOLUMNFLAGS_ISROWVER = 0x200;

// What DBCOLUMNINFO tells of a result column. Ordinals count from 1 (0 is a bookmark column,
// which the providers here do not report).
struct ColumnInfo {
  std::string name;
  uint32_t ordinal = 0;
  DBType type = DBTYPE_STR;
  uint64_t size = 0;  // characters for text, bytes for binary, the fixed size otherwise
  uint32_t flags = 0;
  uint8_t precision = 0;
  uint8_t scale = 0;
};

// ---------------------------------------------------------------------------------------------
// Values read as text.
inline constexpr uint32_t DBSTATUS_S_OK = 0;
inline constexpr uint32_t DBSTATUS_S_TRUNCATED = 2;
inline constexpr uint32_t DBSTATUS_S_ISNULL = 3;
inline constexpr uint32_t DBSTATUS_E_CANTCONVERTVALUE = 6;

inline constexpr size_t kTextValueBytes = 8192;

// One column's slot of the text row buffer, 8,200 bytes: the value as zero-terminated UTF-8
// text (at most 8,191 bytes of text and the terminator; a longer value is cut on a character
// boundary and marked DBSTATUS_S_TRUNCATED), its length in bytes without the terminator (the
// bytes held, also when cut), and its status (DBSTATUS_S_ISNULL 3 for a null; the value part
// is then an empty text).
struct TextSlot {
  char value[kTextValueBytes];
  uint32_t length;
  uint32_t status;
};
static_assert(sizeof(TextSlot) == 8200);

// How much of one long value a provider reads in pieces beyond its slot: enough for a cell's
// 32,767 characters in UTF-8 (at most three bytes a UTF-16 unit) or as hexadecimal text.
inline constexpr size_t kLongValueBytes = 3 * 32767 + 3;

// The whole text of a value longer than its slot (see Rowset::GetLongValue).
struct LongValue {
  std::string_view text;
  bool cut = false;  // the value went on past kLongValueBytes
};

// ---------------------------------------------------------------------------------------------
// Schema rowsets and their restrictions (in the standard's order; an unset one is nullopt,
// which stands for VT_EMPTY).
enum class SchemaId : uint8_t { Catalogs, Tables, Columns, Indexes };

using Restrictions = std::vector<std::optional<std::string>>;

// Restriction positions (0-based) that the callers set.
inline constexpr size_t kTablesRestrictionTableType = 3;   // TABLES: catalog, schema, name, type
inline constexpr size_t kColumnsRestrictionTableName = 2;  // COLUMNS: catalog, schema, table, column
inline constexpr size_t kIndexesRestrictionTableName = 4;  // INDEXES: catalog, schema, index, type, table

// ---------------------------------------------------------------------------------------------
// The interfaces a caller names when it asks for the error of a failing object; kept for the
// callers' sake (every provider here supports error records on all of them).
enum class InterfaceId : uint8_t {
  IDBInitialize,
  IDBProperties,
  IDBCreateSession,
  IOpenRowset,
  IDBSchemaRowset,
  ICommandPrepare,
  ICommandText,
  IColumnsInfo,
  IAccessor,
  IRowset,
};

// One error record of a failing call: the provider's description, a SQLSTATE-like source
// code ("08001", "42S02"; empty when the provider has none), the native error number of the
// DBMS and the result code the call gave.
struct ErrorRecord {
  std::string description;
  std::string sqlState;
  int32_t nativeError = 0;
  HResult result = E_FAIL;
};

}  // namespace transita
