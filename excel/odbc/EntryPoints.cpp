// The ODBC entry points the driver manager calls, narrow (UTF-8) and wide (UTF-16), over the
// operations of Driver.h. Lengths follow ODBC: wide texts in characters, except the buffers of
// SQLGetInfo, SQLGetConnectAttr, SQLColAttribute and SQLGetDiagField, which are in bytes.
#include <cstring>
#include <mutex>
#include <new>

#include "excel/odbc/Driver.h"

using namespace transita::xlsodbc;

namespace {

// Every driver function clears the handle's diagnostics first and turns an exception into a
// diagnostic record.
template <typename F>
SQLRETURN Run(Handle* h, F&& f) {
  // The As... helpers give null for a null or mistyped handle, and the callers' lambdas
  // dereference the pointer without testing it, so this test must come before f runs. With no
  // object to hold a record, the return code is all the caller gets.
  if (!h) return SQL_INVALID_HANDLE;
  // Records of the previous call go before the operation starts, so what SQLGetDiagRec reads
  // afterwards belongs to this call alone. This is also why the functions that read diagnostics do
  // not go through Run: they would empty the list they came to read.
  h->ClearDiags();
  SQLRETURN rc;
  try {
    // Callers convert their text arguments inside f, not before it, so an exception from
    // Utf16ToUtf8 is caught here and becomes a record on the handle instead of crossing the C
    // boundary.
    rc = f();
  } catch (const std::bad_alloc&) {
    // std::bad_alloc and InvalidUtf16 both derive from std::exception, so their handlers must
    // stand before the general one. Placed after it they would not be reached, and the client
    // would see HY000 in place of HY001 or 22018.
    rc = h->Error("HY001", "Not enough memory.");
  } catch (const InvalidUtf16& e) {
    rc = h->Error("22018", e.what());
  } catch (const std::exception& e) {
    rc = h->Error("HY000", e.what());
  }
  // An operation may add a warning and still return SQL_SUCCESS, as DriverConnectOut does for a
  // cut connection string. Raising the code here tells the client that there is a record to read.
  // Other codes, SQL_NO_DATA among them, pass unchanged.
  if (rc == SQL_SUCCESS && !h->diags.empty()) rc = SQL_SUCCESS_WITH_INFO;
  // Kept for SQL_DIAG_RETURNCODE. The write touches the handle after f has returned, so f must not
  // delete the handle it runs on.
  h->lastReturn = rc;
  return rc;
}

// The handle is an untyped pointer, so the type tag in the common base decides whether the
// downcast is made. Null or another kind of handle gives null, which callers turn into
// SQL_INVALID_HANDLE. Handle is the sole base of Env, Dbc and Stmt, and the cast from the raw
// pointer relies on the base sitting at the object's start.
Env* AsEnv(SQLHANDLE h) {
  auto* p = static_cast<Handle*>(h);
  return p && p->type == SQL_HANDLE_ENV ? static_cast<Env*>(p) : nullptr;
}
Dbc* AsDbc(SQLHANDLE h) {
  auto* p = static_cast<Handle*>(h);
  return p && p->type == SQL_HANDLE_DBC ? static_cast<Dbc*>(p) : nullptr;
}
Stmt* AsStmt(SQLHANDLE h) {
  auto* p = static_cast<Handle*>(h);
  return p && p->type == SQL_HANDLE_STMT ? static_cast<Stmt*>(p) : nullptr;
}
// For callers that are given the handle type as an argument: the tag must equal what the caller
// claims. A statement handle passed as SQL_HANDLE_DBC gives null, so later casts that go by `type`
// agree with the real object.
Handle* AsHandle(SQLSMALLINT type, SQLHANDLE h) {
  auto* p = static_cast<Handle*>(h);
  return p && p->type == type ? p : nullptr;
}

// Guards the `statements` list of every connection in the process, as there is one mutex and not
// one per connection. It is taken to add or remove a statement and to walk the list closing
// cursors, so a statement cannot be freed by SQLFreeHandle while another thread is visiting it.
std::mutex g_statementsMutex;

// Narrow and wide texts in; nullopt for a null pointer.
std::optional<std::string> In(const SQLCHAR* text, SQLINTEGER length) {
  if (!text) return std::nullopt;
  const char* s = reinterpret_cast<const char*>(text);
  // SQL_NTS is itself negative, and other negative lengths are treated like it: the text is read
  // up to its terminating zero. A length of 0 gives an empty string, which differs from the
  // nullopt of a null pointer.
  return length == SQL_NTS || length < 0 ? std::string(s) : std::string(s, static_cast<size_t>(length));
}
std::optional<std::string> InW(const SQLWCHAR* text, SQLINTEGER length) {
  if (!text) return std::nullopt;
  size_t units = 0;
  // Length is in UTF-16 units here, so callers whose length is in bytes must halve it first, as
  // SQLSetConnectAttrW does. Any negative length means the units are counted up to the zero unit.
  if (length == SQL_NTS || length < 0)
    while (text[units]) ++units;
  else
    units = static_cast<size_t>(length);
  // Throws InvalidUtf16 on a lone surrogate, so this has to be called under Run, which reports it
  // as 22018.
  return Utf16ToUtf8(text, units);
}
// Folds a null pointer into the empty string, for arguments where the two mean the same. The
// catalog functions do not use it, because they must tell a missing argument from an empty one.
std::string Or(const std::optional<std::string>& s) { return s ? *s : std::string(); }

// Texts out: written with a terminating zero, cut to the buffer; the full length goes to
// `length`. False when the text was cut.
template <typename L>
bool Out(const std::string& s, SQLCHAR* buffer, SQLLEN bufferBytes, L* length) {
  // The full size is stored before any cutting, so a client can see how large a buffer it needs.
  // The terminating zero is not counted.
  if (length) *length = static_cast<L>(s.size());
  // A null buffer is a question about the length only and counts as whole, so it raises no
  // truncation warning. A buffer that is given but has no room is whole only when the text is
  // empty.
  if (!buffer || bufferBytes <= 0) return s.empty() || !buffer ? buffer == nullptr || s.empty() : false;
  // One byte is held back for the terminating zero. With "Sheet1$" (7 bytes) and a buffer of 5, n
  // is 4: "Shee" and a zero are written, `length` gets 7, and the result is false. A buffer of 8
  // takes the whole text.
  const size_t n = std::min(s.size(), static_cast<size_t>(bufferBytes) - 1);
  std::memcpy(buffer, s.data(), n);
  buffer[n] = 0;
  return n == s.size();
}
// `bufferChars` in characters; `length` in characters, or in bytes with `bytes`.
template <typename L>
bool OutW(const std::string& s, SQLWCHAR* buffer, SQLLEN bufferChars, L* length, bool bytes = false) {
  const std::u16string w = Utf8ToUtf16(s);
  // Callers differ in the unit they owe the client. For "EXCEL" this stores 5, or 10 with `bytes`
  // set, as SQLWCHAR is two bytes. The size is that of the UTF-16 form, which can differ from that
  // of the UTF-8 text passed in.
  if (length) *length = static_cast<L>(w.size() * (bytes ? sizeof(SQLWCHAR) : 1));
  if (!buffer || bufferChars <= 0) return true;
  // `bufferChars` must already be in characters, whatever `bytes` says: that flag changes only the
  // reported length. One unit is kept for the terminating zero, so a buffer of 10 holds at most 9
  // units of text.
  const size_t n = std::min(w.size(), static_cast<size_t>(bufferChars) - 1);
  std::memcpy(buffer, w.data(), n * sizeof(SQLWCHAR));
  buffer[n] = 0;
  return n == w.size();
}

// Returns SQL_SUCCESS_WITH_INFO by way of Warn, so callers can return it directly as their own
// result. 01004 is the SQLSTATE clients look for before asking again with a larger buffer.
SQLRETURN Truncated(Handle& h) { return h.Warn("01004", "String data, right truncated."); }

// ---------------------------------------------------------------------------------------------

SQLRETURN AllocHandle(SQLSMALLINT type, SQLHANDLE input, SQLHANDLE* output) {
  // Without a place to put the handle nothing is created, so no object is left without an owner.
  // Objects made below belong to the caller until FreeHandle deletes them.
  if (!output) return SQL_ERROR;
  switch (type) {
    case SQL_HANDLE_ENV:
      *output = new Env();
      return SQL_SUCCESS;
    case SQL_HANDLE_DBC: {
      // The parent is checked by its tag before the child is built, because Dbc keeps a plain
      // pointer to its environment. The environment therefore has to outlive the connection.
      Env* env = AsEnv(input);
      if (!env) return SQL_INVALID_HANDLE;
      *output = new Dbc(env);
      return SQL_SUCCESS;
    }
    case SQL_HANDLE_STMT: {
      Dbc* dbc = AsDbc(input);
      if (!dbc) return SQL_INVALID_HANDLE;
      // The record goes on the connection, since the statement that would carry it does not exist
      // yet.
      if (!dbc->connected) return dbc->Error("08003", "The connection is not open.");
      auto* stmt = new Stmt(dbc);
      // The statement is registered so that SQLDisconnect and a rollback can find it and close its
      // cursor. The list holds plain pointers and does not own them, which is why FreeHandle must
      // take the statement out again.
      std::lock_guard lock(g_statementsMutex);
      dbc->statements.push_back(stmt);
      *output = stmt;
      return SQL_SUCCESS;
    }
    default:
      return SQL_ERROR;
  }
}

SQLRETURN FreeHandle(SQLSMALLINT type, SQLHANDLE handle) {
  Handle* h = AsHandle(type, handle);
  // FreeHandle is called directly by the entry points and not through Run, because Run writes
  // `lastReturn` to the handle after the operation, and by then the object here would be gone.
  if (!h) return SQL_INVALID_HANDLE;
  if (type == SQL_HANDLE_STMT) {
    Stmt* stmt = static_cast<Stmt*>(h);
    {
      // The statement leaves its connection's list before it is deleted; otherwise a later
      // disconnect or rollback would call CloseCursor on freed memory. The inner block lets the
      // mutex go before the destructor runs.
      std::lock_guard lock(g_statementsMutex);
      auto& list = stmt->dbc->statements;
      list.erase(std::remove(list.begin(), list.end(), stmt), list.end());
    }
    delete stmt;
  } else if (type == SQL_HANDLE_DBC) {
    Dbc* dbc = static_cast<Dbc*>(h);
    // An open connection is refused with HY010 and stays alive, so SQLDisconnect has to come
    // first. That is where an open transaction is rolled back and the workbook saved with its
    // errors reported.
    if (dbc->connected) return dbc->Error("HY010", "The connection is still open.");
    delete dbc;
  } else {
    delete static_cast<Env*>(h);
  }
  return SQL_SUCCESS;
}

SQLRETURN SetConnectAttr(Dbc& dbc, SQLINTEGER attribute, SQLPOINTER value, const std::optional<std::string>& text) {
  // ODBC passes integer attributes in the pointer argument itself, so the pointer's bits are the
  // number and must not be followed. For a text attribute this number means nothing; the entry
  // points have decoded the text into `text` beforehand, since they know whether it is narrow or
  // wide.
  const auto number = static_cast<SQLULEN>(reinterpret_cast<uintptr_t>(value));
  switch (attribute) {
    case SQL_ATTR_AUTOCOMMIT:
      // Turning auto-commit back on commits, as ODBC says.
      if (number == SQL_AUTOCOMMIT_ON && !dbc.autocommit && dbc.connected) {
        dbc.autocommit = true;
        return dbc.Commit(dbc);
      }
      // Reached when auto-commit is turned off, when it was on already, or when the connection is
      // not open yet. No transaction needs ending in these cases, so the flag alone changes.
      dbc.autocommit = number == SQL_AUTOCOMMIT_ON;
      return SQL_SUCCESS;
    case SQL_ATTR_CURRENT_CATALOG:
      if (!dbc.connected) return dbc.Error("08003", "The connection is not open.");
      // A null pointer and an empty text are both refused, so this attribute cannot be used to
      // leave the connection without a catalog. UseCatalog then sees a name of at least one
      // character.
      if (!text || text->empty()) return dbc.Error("HY024", "The catalog name is empty.");
      return dbc.UseCatalog(*text);
    case SQL_ATTR_LOGIN_TIMEOUT:
      dbc.loginTimeout = static_cast<SQLUINTEGER>(number);
      return SQL_SUCCESS;
    case SQL_ATTR_ACCESS_MODE:
      if (number != SQL_MODE_READ_ONLY && number != SQL_MODE_READ_WRITE)
        return dbc.Error("HY024", "The access mode must be SQL_MODE_READ_ONLY or SQL_MODE_READ_WRITE.");
      // This flag is one of two sources of ReadsOnly(); the other is the ReadOnly option of the
      // connection string. Setting SQL_MODE_READ_WRITE clears this one only, so a connection
      // opened with ReadOnly=1 goes on refusing changes.
      dbc.accessReadOnly = number == SQL_MODE_READ_ONLY;
      // Asking to write does not reopen the workbook. If it was opened for reading only, the
      // request is answered with a warning that gives the workbook's own reason, so the client
      // learns it now and not at its first change.
      if (!dbc.accessReadOnly && dbc.workbook && !dbc.workbook->ReadOnlyReason().empty())
        return dbc.Warn("01000", "The workbook '" + dbc.workbookPath +
                                     "' stays open for reading only: " + dbc.workbook->ReadOnlyReason() + ".");
      return SQL_SUCCESS;
    case SQL_ATTR_TXN_ISOLATION:
      // Nothing is stored: the level follows from how the connection is used, and GetConnectAttr
      // works it out from ReadsOnly(). The two levels that occur are accepted without comment,
      // while repeatable read or serializable gets 01S02, ODBC's state for an option value that
      // was changed.
      if (number != SQL_TXN_READ_UNCOMMITTED && number != SQL_TXN_READ_COMMITTED)
        return dbc.Warn("01S02",
                        "The isolation level of a workbook is read uncommitted for the connections of one "
                        "process that may write, read committed for those that read only; kept.");
      return SQL_SUCCESS;
    // Accepted and not stored, so clients and driver managers that set these as a matter of
    // routine do not fail while connecting.
    case SQL_ATTR_CONNECTION_TIMEOUT:
    case SQL_ATTR_PACKET_SIZE:
    case SQL_ATTR_QUIET_MODE:
    case SQL_ATTR_TRACE:
    case SQL_ATTR_TRACEFILE:
    case SQL_ATTR_ODBC_CURSORS:
    case SQL_ATTR_METADATA_ID:
    case SQL_ATTR_ASYNC_ENABLE:
    case SQL_ATTR_ANSI_APP:
      return SQL_SUCCESS;
    default:
      return dbc.Error("HY092", "The connection attribute " + std::to_string(attribute) + " is not supported.");
  }
}

// A connection attribute: a number, or a text when `text` is set.
SQLRETURN GetConnectAttr(Dbc& dbc, SQLINTEGER attribute, SQLULEN& number, std::optional<std::string>& text) {
  // The result comes back in one of two ways: `text` stays nullopt for a number, and setting it,
  // even to an empty string, tells GetConnectAttrOut to write a text.
  switch (attribute) {
    case SQL_ATTR_AUTOCOMMIT:
      number = dbc.autocommit ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF;
      return SQL_SUCCESS;
    case SQL_ATTR_CURRENT_CATALOG:
      // CurrentCatalog gives an empty name when no workbook is chosen, so the client then reads an
      // empty text and not an error.
      text = dbc.CurrentCatalog();
      return SQL_SUCCESS;
    case SQL_ATTR_LOGIN_TIMEOUT:
      number = dbc.loginTimeout;
      return SQL_SUCCESS;
    case SQL_ATTR_ACCESS_MODE:
      // Reports the combined state and not just the value last set: after ReadOnly=1 in the
      // connection string the answer is read-only even if the client has set SQL_MODE_READ_WRITE
      // since.
      number = dbc.ReadsOnly() ? SQL_MODE_READ_ONLY : SQL_MODE_READ_WRITE;
      return SQL_SUCCESS;
    case SQL_ATTR_TXN_ISOLATION:
      number = dbc.ReadsOnly() ? SQL_TXN_READ_COMMITTED : SQL_TXN_READ_UNCOMMITTED;
      return SQL_SUCCESS;
    case SQL_ATTR_CONNECTION_DEAD:
      number = SQL_CD_FALSE;
      return SQL_SUCCESS;
    case SQL_ATTR_CONNECTION_TIMEOUT:
    case SQL_ATTR_AUTO_IPD:
    case SQL_ATTR_ASYNC_ENABLE:
    case SQL_ATTR_METADATA_ID:
      number = 0;
      return SQL_SUCCESS;
    default:
      return dbc.Error("HY092", "The connection attribute " + std::to_string(attribute) + " is not supported.");
  }
}

SQLRETURN SetStmtAttr(Stmt& stmt, SQLINTEGER attribute, SQLPOINTER value) {
  // The same argument is read two ways below: as this number for integer attributes, and as an
  // address for the ..._PTR attributes, which cast `value` itself.
  const auto number = static_cast<SQLULEN>(reinterpret_cast<uintptr_t>(value));
  switch (attribute) {
    case SQL_ATTR_ROW_ARRAY_SIZE:
    case SQL_ROWSET_SIZE:
      // A rowset of 0 rows would make a fetch that moves nowhere, so 0 is refused and
      // `rowArraySize` stays at least 1. The older SQL_ROWSET_SIZE sets the same field, so
      // whichever of the two was set last counts.
      if (number == 0) return stmt.Error("HY024", "The row array size must be at least 1.");
      stmt.rowArraySize = number;
      return SQL_SUCCESS;
    case SQL_ATTR_ROW_BIND_TYPE:
      stmt.rowBindType = number;
      return SQL_SUCCESS;
    case SQL_ATTR_ROWS_FETCHED_PTR:
      // Only the address is kept, here and for the other pointer attributes, so the application's
      // variable has to stay alive as long as the statement may use it. A null pointer switches
      // the report off again.
      stmt.rowsFetchedPtr = static_cast<SQLULEN*>(value);
      return SQL_SUCCESS;
    case SQL_ATTR_ROW_STATUS_PTR:
      stmt.rowStatusPtr = static_cast<SQLUSMALLINT*>(value);
      return SQL_SUCCESS;
    case SQL_ATTR_ROW_BIND_OFFSET_PTR:
      stmt.rowBindOffsetPtr = static_cast<SQLULEN*>(value);
      return SQL_SUCCESS;
    case SQL_ATTR_PARAMSET_SIZE:
      // As with the row array, the count of parameter sets stays at least 1; the default of 1 is
      // an ordinary execution with a single set of values.
      if (number == 0) return stmt.Error("HY024", "The parameter set size must be at least 1.");
      stmt.paramsetSize = number;
      return SQL_SUCCESS;
    case SQL_ATTR_PARAM_BIND_TYPE:
      stmt.paramBindType = number;
      return SQL_SUCCESS;
    case SQL_ATTR_PARAMS_PROCESSED_PTR:
      stmt.paramsProcessedPtr = static_cast<SQLULEN*>(value);
      return SQL_SUCCESS;
    case SQL_ATTR_PARAM_STATUS_PTR:
      stmt.paramStatusPtr = static_cast<SQLUSMALLINT*>(value);
      return SQL_SUCCESS;
    case SQL_ATTR_PARAM_BIND_OFFSET_PTR:
      stmt.paramBindOffsetPtr = static_cast<SQLULEN*>(value);
      return SQL_SUCCESS;
    case SQL_ATTR_MAX_ROWS:
      stmt.maxRows = number;
      return SQL_SUCCESS;
    case SQL_ATTR_QUERY_TIMEOUT:
      stmt.queryTimeout = number;
      return SQL_SUCCESS;
    case SQL_ATTR_MAX_LENGTH:
      stmt.maxLength = number;
      return SQL_SUCCESS;
    case SQL_ATTR_METADATA_ID:
      stmt.metadataId = number;
      return SQL_SUCCESS;
    case SQL_ATTR_NOSCAN:
      stmt.noscan = number;
      return SQL_SUCCESS;
    case SQL_ATTR_CURSOR_TYPE:
      // A different cursor type or concurrency is answered with a warning and the supported one
      // stays in force, so clients that ask for a richer cursor by habit can go on. GetStmtAttr
      // then reports what is really in use.
      if (number != SQL_CURSOR_FORWARD_ONLY) return stmt.Warn("01S02", "Only forward-only cursors exist; kept.");
      return SQL_SUCCESS;
    case SQL_ATTR_CONCURRENCY:
      if (number != SQL_CONCUR_READ_ONLY) return stmt.Warn("01S02", "Cursors are read-only; kept.");
      return SQL_SUCCESS;
    case SQL_ATTR_CURSOR_SCROLLABLE:
      // Refused with an error and not replaced as the cursor type is: a client that asks for
      // scrolling or bookmarks outright depends on them, and would fail later in SQLFetchScroll.
      if (number != SQL_NONSCROLLABLE) return stmt.Error("HYC00", "Cursors are not scrollable.");
      return SQL_SUCCESS;
    case SQL_ATTR_USE_BOOKMARKS:
      if (number != SQL_UB_OFF) return stmt.Error("HYC00", "Bookmarks are not supported.");
      return SQL_SUCCESS;
    // Accepted whatever the value and not stored; GetStmtAttr answers these with fixed values.
    case SQL_ATTR_CURSOR_SENSITIVITY:
    case SQL_ATTR_RETRIEVE_DATA:
    case SQL_ATTR_ASYNC_ENABLE:
    case SQL_ATTR_ENABLE_AUTO_IPD:
    case SQL_ATTR_KEYSET_SIZE:
    case SQL_ATTR_SIMULATE_CURSOR:
      return SQL_SUCCESS;
    default:
      return stmt.Error("HY092", "The statement attribute " + std::to_string(attribute) + " is not supported.");
  }
}

SQLRETURN GetStmtAttr(Stmt& stmt, SQLINTEGER attribute, SQLPOINTER value) {
  // Copies a full SQLULEN, so the client's variable must be that wide: 8 bytes on a 64-bit
  // platform, even for attributes with small values. A null `value` is allowed and writes nothing.
  auto put = [&](SQLULEN n) {
    if (value) std::memcpy(value, &n, sizeof n);
    return SQL_SUCCESS;
  };
  // Hands back the address the application set earlier, not what it points at. The pointer's own
  // bytes are copied, hence the address of the local `p`.
  auto putPtr = [&](void* p) {
    if (value) std::memcpy(value, &p, sizeof p);
    return SQL_SUCCESS;
  };
  switch (attribute) {
    case SQL_ATTR_ROW_ARRAY_SIZE:
    case SQL_ROWSET_SIZE:
      return put(stmt.rowArraySize);
    case SQL_ATTR_ROW_BIND_TYPE:
      return put(stmt.rowBindType);
    case SQL_ATTR_ROWS_FETCHED_PTR:
      return putPtr(stmt.rowsFetchedPtr);
    case SQL_ATTR_ROW_STATUS_PTR:
      return putPtr(stmt.rowStatusPtr);
    case SQL_ATTR_ROW_BIND_OFFSET_PTR:
      return putPtr(stmt.rowBindOffsetPtr);
    case SQL_ATTR_PARAMSET_SIZE:
      return put(stmt.paramsetSize);
    case SQL_ATTR_PARAM_BIND_TYPE:
      return put(stmt.paramBindType);
    case SQL_ATTR_PARAMS_PROCESSED_PTR:
      return putPtr(stmt.paramsProcessedPtr);
    case SQL_ATTR_PARAM_STATUS_PTR:
      return putPtr(stmt.paramStatusPtr);
    case SQL_ATTR_PARAM_BIND_OFFSET_PTR:
      return putPtr(stmt.paramBindOffsetPtr);
    case SQL_ATTR_MAX_ROWS:
      return put(stmt.maxRows);
    case SQL_ATTR_QUERY_TIMEOUT:
      return put(stmt.queryTimeout);
    case SQL_ATTR_MAX_LENGTH:
      return put(stmt.maxLength);
    case SQL_ATTR_METADATA_ID:
      return put(stmt.metadataId);
    case SQL_ATTR_NOSCAN:
      return put(stmt.noscan);
    // From here to SQL_ATTR_SIMULATE_CURSOR the answers are constants that describe the one kind
    // of cursor there is: forward-only, read-only, not scrollable, without bookmarks. They have to
    // agree with what SetStmtAttr accepts.
    case SQL_ATTR_CURSOR_TYPE:
      return put(SQL_CURSOR_FORWARD_ONLY);
    case SQL_ATTR_CONCURRENCY:
      return put(SQL_CONCUR_READ_ONLY);
    case SQL_ATTR_CURSOR_SCROLLABLE:
      return put(SQL_NONSCROLLABLE);
    case SQL_ATTR_CURSOR_SENSITIVITY:
      return put(SQL_INSENSITIVE);
    case SQL_ATTR_USE_BOOKMARKS:
      return put(SQL_UB_OFF);
    case SQL_ATTR_RETRIEVE_DATA:
      return put(SQL_RD_ON);
    case SQL_ATTR_ASYNC_ENABLE:
    case SQL_ATTR_ENABLE_AUTO_IPD:
    case SQL_ATTR_KEYSET_SIZE:
    case SQL_ATTR_SIMULATE_CURSOR:
      return put(0);
    case SQL_ATTR_ROW_NUMBER:
      // Answers 0 unless the cursor stands on a row and `rowCount` is positive. ODBC uses 0 for a
      // row number that cannot be determined. The test for a positive count also keeps the initial
      // -1 from turning into a huge unsigned number.
      return put(stmt.onRow && stmt.rowCount > 0 ? static_cast<SQLULEN>(stmt.rowCount) : 0);
    default:
      // The descriptors among them: the driver manager keeps its own.
      return stmt.Error("HY092", "The statement attribute " + std::to_string(attribute) + " is not supported.");
  }
}

SQLRETURN GetInfoOut(Dbc& dbc, SQLUSMALLINT type, SQLPOINTER value, SQLSMALLINT bufferBytes, SQLSMALLINT* length,
                     bool wide) {
  InfoValue v;
  if (!GetInfo(dbc, type, v))
    return dbc.Error("HY096", "The information type " + std::to_string(type) + " is not supported.");
  if (v.kind == InfoValue::Kind::Text) {
    // `bufferBytes` is in bytes for both forms, so the wide one halves it to get characters and
    // asks OutW for a length in bytes. A wide buffer of 20 bytes is 10 characters, 9 of them text;
    // "EXCEL" fits and reports a length of 10.
    const bool whole = wide ? OutW(v.text, static_cast<SQLWCHAR*>(value), bufferBytes / 2, length, true)
                            : Out(v.text, static_cast<SQLCHAR*>(value), bufferBytes, length);
    return whole ? SQL_SUCCESS : Truncated(dbc);
  }
  if (v.kind == InfoValue::Kind::U16) {
    // The width written must match the information type: a client passes a 16-bit variable for a
    // 16-bit type, and writing 32 bits would run over what follows it. `bufferBytes` is not
    // consulted for numbers, because ODBC fixes their size by type.
    const auto n = static_cast<SQLUSMALLINT>(v.number);
    if (value) std::memcpy(value, &n, sizeof n);
    if (length) *length = sizeof n;
  } else {
    const SQLUINTEGER n = v.number;
    if (value) std::memcpy(value, &n, sizeof n);
    if (length) *length = sizeof n;
  }
  return SQL_SUCCESS;
}

SQLRETURN DescribeCol(Stmt& stmt, SQLUSMALLINT column, std::string& name, SQLSMALLINT* type, SQLULEN* size,
                      SQLSMALLINT* digits, SQLSMALLINT* nullable) {
  // Served from the open result or, before execution, from the prepared SELECT, so a client can
  // describe columns between SQLPrepare and SQLExecute. Null means that there are no columns in
  // either place.
  const std::vector<ResultColumn>* columns = ResultColumns(stmt);
  if (!columns) return stmt.Error("07005", "The statement has no result.");
  // Columns count from 1. With three columns, 1 to 3 are valid, while 0 (ODBC's bookmark column)
  // and 4 give 07009. The test for 0 must come before the `column - 1` below.
  if (column == 0 || column > columns->size())
    return stmt.Error("07009", "Column " + std::to_string(column) + " does not exist.");
  const ResultColumn& c = (*columns)[column - 1];
  // The name goes out as UTF-8 text and the entry points write it to the client's buffer, since
  // narrow and wide differ only there. Each of the other outputs may be null when the client does
  // not want it.
  name = c.name;
  if (type) *type = c.sqlType;
  if (size) *size = c.size;
  if (digits) *digits = c.digits;
  if (nullable) *nullable = c.nullable;
  return SQL_SUCCESS;
}

SQLRETURN DiagRec(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT record, std::string& state, SQLINTEGER* native,
                  std::string& message) {
  Handle* h = AsHandle(type, handle);
  if (!h) return SQL_INVALID_HANDLE;
  // Records count from 1. With two records, 1 and 2 are returned and 3 gives SQL_NO_DATA, which
  // ends the usual client loop; 0 or less is a wrong call and gives SQL_ERROR. The records are not
  // used up, so they can be read again.
  if (record <= 0) return SQL_ERROR;
  if (static_cast<size_t>(record) > h->diags.size()) return SQL_NO_DATA;
  const DiagRecord& d = h->diags[static_cast<size_t>(record - 1)];
  state = d.state;
  if (native) *native = d.native;
  message = d.message;
  return SQL_SUCCESS;
}

// A diagnostic field: a number (`number`, of `size` bytes) or a text.
SQLRETURN DiagField(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT record, SQLSMALLINT field, SQLLEN& number,
                    int& size, std::optional<std::string>& text) {
  Handle* h = AsHandle(type, handle);
  if (!h) return SQL_INVALID_HANDLE;
  // These fields belong to the handle's header, so they are answered before `record` is looked at
  // and work even when there are no records. Fields not matched here fall through to the record
  // fields below.
  switch (field) {
    case SQL_DIAG_NUMBER:
      number = static_cast<SQLLEN>(h->diags.size()), size = sizeof(SQLINTEGER);
      return SQL_SUCCESS;
    case SQL_DIAG_RETURNCODE:
      // The code Run stored for the last operation. Reading diagnostics does not go through Run,
      // so asking for this does not overwrite it.
      number = h->lastReturn, size = sizeof(SQLRETURN);
      return SQL_SUCCESS;
    case SQL_DIAG_ROW_COUNT:
    case SQL_DIAG_CURSOR_ROW_COUNT:
      // The handle's tag was matched to `type` above, so this test is enough to make the cast to
      // Stmt on the next line valid. Other handles have no row count.
      if (type != SQL_HANDLE_STMT) return SQL_ERROR;
      number = static_cast<Stmt*>(h)->rowCount, size = sizeof(SQLLEN);
      return SQL_SUCCESS;
    case SQL_DIAG_DYNAMIC_FUNCTION:
      text = std::string();
      return SQL_SUCCESS;
    case SQL_DIAG_DYNAMIC_FUNCTION_CODE:
      number = SQL_DIAG_UNKNOWN_STATEMENT, size = sizeof(SQLINTEGER);
      return SQL_SUCCESS;
    default:
      break;
  }
  if (record <= 0) return SQL_ERROR;
  if (static_cast<size_t>(record) > h->diags.size()) return SQL_NO_DATA;
  const DiagRecord& d = h->diags[static_cast<size_t>(record - 1)];
  switch (field) {
    case SQL_DIAG_SQLSTATE:
      text = d.state;
      return SQL_SUCCESS;
    case SQL_DIAG_MESSAGE_TEXT:
      text = d.message;
      return SQL_SUCCESS;
    case SQL_DIAG_NATIVE:
      number = d.native, size = sizeof(SQLINTEGER);
      return SQL_SUCCESS;
    case SQL_DIAG_CLASS_ORIGIN:
    case SQL_DIAG_SUBCLASS_ORIGIN:
      // rfind with position 0 can match only at the start, so it tests for a prefix. HY024 and
      // 42S02 give "ODBC 3.0", as do the full states listed; 22018 and 08003 match nothing here
      // and give "ISO 9075".
      text = d.state.rfind("IM", 0) == 0 || d.state.rfind("HY", 0) == 0 || d.state == "01S02" || d.state == "01S07" ||
                     d.state == "21S01" || d.state.rfind("42S", 0) == 0
                 ? "ODBC 3.0"
                 : "ISO 9075";
      return SQL_SUCCESS;
    case SQL_DIAG_CONNECTION_NAME:
      text = std::string();
      return SQL_SUCCESS;
    case SQL_DIAG_SERVER_NAME: {
      // The data source name lives on the connection: a connection handle has it directly, a
      // statement reaches it through its parent, and an environment has none and gets an empty
      // text.
      Dbc* dbc = type == SQL_HANDLE_DBC    ? static_cast<Dbc*>(h)
                 : type == SQL_HANDLE_STMT ? static_cast<Stmt*>(h)->dbc
                                           : nullptr;
      text = dbc ? dbc->options.dsn : std::string();
      return SQL_SUCCESS;
    }
    case SQL_DIAG_COLUMN_NUMBER:
      // Records do not keep the column or row they arose from, so ODBC's values for "no number"
      // are returned here and below.
      number = SQL_NO_COLUMN_NUMBER, size = sizeof(SQLINTEGER);
      return SQL_SUCCESS;
    case SQL_DIAG_ROW_NUMBER:
      number = SQL_NO_ROW_NUMBER, size = sizeof(SQLLEN);
      return SQL_SUCCESS;
    default:
      return SQL_ERROR;
  }
}

void PutNumber(SQLPOINTER target, SQLLEN number, int size) {
  // `size` is the width ODBC defines for the field, and just that many bytes are written, because
  // the client's variable may be no larger. SQL_DIAG_RETURNCODE takes 2 bytes and SQL_DIAG_NUMBER
  // 4, while row counts use the full SQLLEN.
  if (!target) return;
  if (size == 2) {
    const auto v = static_cast<SQLSMALLINT>(number);
    std::memcpy(target, &v, sizeof v);
  } else if (size == 4) {
    const auto v = static_cast<SQLINTEGER>(number);
    std::memcpy(target, &v, sizeof v);
  } else {
    std::memcpy(target, &number, sizeof number);
  }
}

SQLRETURN DriverConnectOut(Dbc& dbc, const std::string& in, SQLPOINTER out, SQLSMALLINT outMax, SQLSMALLINT* outLength,
                           bool wide) {
  const SQLRETURN rc = Connect(dbc, in);
  // After an error there is no completed connection string to give, so the output buffer and
  // length are left untouched. Success with warnings goes on and still writes the string.
  if (rc == SQL_ERROR) return rc;
  const bool whole = wide ? OutW(dbc.outConnectionString, static_cast<SQLWCHAR*>(out), outMax, outLength)
                          : Out(dbc.outConnectionString, static_cast<SQLCHAR*>(out), outMax, outLength);
  // The connection is made even if its string did not fit, so the cut only adds a record. `rc` is
  // returned as it was, and Run raises a plain SQL_SUCCESS to SQL_SUCCESS_WITH_INFO because of
  // that record.
  if (!whole) Truncated(dbc);
  return rc;
}

}  // namespace

extern "C" {

// ---- Handles -------------------------------------------------------------------------------

SQLRETURN SQL_API SQLAllocHandle(SQLSMALLINT type, SQLHANDLE input, SQLHANDLE* output) {
  // There may be no handle yet to hold a record, so this cannot use Run. An exception, such as a
  // failed allocation, is reduced to SQL_ERROR so that it does not pass into the C caller.
  try {
    return AllocHandle(type, input, output);
  } catch (...) {
    return SQL_ERROR;
  }
}
SQLRETURN SQL_API SQLAllocEnv(SQLHENV* env) { return SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, env); }
SQLRETURN SQL_API SQLAllocConnect(SQLHENV env, SQLHDBC* dbc) { return SQLAllocHandle(SQL_HANDLE_DBC, env, dbc); }
SQLRETURN SQL_API SQLAllocStmt(SQLHDBC dbc, SQLHSTMT* stmt) { return SQLAllocHandle(SQL_HANDLE_STMT, dbc, stmt); }

SQLRETURN SQL_API SQLFreeHandle(SQLSMALLINT type, SQLHANDLE handle) { return FreeHandle(type, handle); }
SQLRETURN SQL_API SQLFreeEnv(SQLHENV env) { return FreeHandle(SQL_HANDLE_ENV, env); }
SQLRETURN SQL_API SQLFreeConnect(SQLHDBC dbc) { return FreeHandle(SQL_HANDLE_DBC, dbc); }

SQLRETURN SQL_API SQLFreeStmt(SQLHSTMT handle, SQLUSMALLINT option) {
  // SQL_DROP deletes the statement, so it has to be handled before Run is entered: Run would write
  // the return code into the freed object. The other options leave the statement alive and run
  // inside it.
  if (option == SQL_DROP) return FreeHandle(SQL_HANDLE_STMT, handle);
  Stmt* stmt = AsStmt(handle);
  return Run(stmt, [&]() -> SQLRETURN {
    switch (option) {
      case SQL_CLOSE:
        // Unlike SQLCloseCursor this succeeds when no cursor is open. The prepared statement and
        // the bindings stay, so the client can execute again.
        stmt->CloseCursor();
        return SQL_SUCCESS;
      case SQL_UNBIND:
        // Dropping the bindings means that later fetches no longer hold the addresses of the
        // application's buffers. The parameter bindings are separate and are cleared by
        // SQL_RESET_PARAMS.
        stmt->cols.clear();
        return SQL_SUCCESS;
      case SQL_RESET_PARAMS:
        stmt->params.clear();
        return SQL_SUCCESS;
      default:
        return stmt->Error("HY092", "Invalid option.");
    }
  });
}

SQLRETURN SQL_API SQLCloseCursor(SQLHSTMT handle) {
  Stmt* stmt = AsStmt(handle);
  return Run(stmt, [&]() -> SQLRETURN {
    // ODBC makes closing without an open cursor an error here (24000), which is the difference
    // from SQLFreeStmt with SQL_CLOSE.
    if (!stmt->result) return stmt->Error("24000", "No cursor is open.");
    stmt->CloseCursor();
    return SQL_SUCCESS;
  });
}

SQLRETURN SQL_API SQLCancel(SQLHSTMT handle) {
  Stmt* stmt = AsStmt(handle);
  return Run(stmt, [&]() -> SQLRETURN {
    // Gives up an execution that is waiting for SQLPutData values and sets its row back to the
    // first, so the next execution starts afresh. An open result is left as it is.
    stmt->needData = false;
    stmt->pendingRow = 0;
    return SQL_SUCCESS;
  });
}

// ---- Environment ---------------------------------------------------------------------------

SQLRETURN SQL_API SQLSetEnvAttr(SQLHENV handle, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER) {
  Env* env = AsEnv(handle);
  return Run(env, [&]() -> SQLRETURN {
    // The version comes in the pointer argument itself, as integer attributes do. Other
    // environment attributes are accepted and have no effect.
    if (attribute == SQL_ATTR_ODBC_VERSION)
      env->odbcVersion = static_cast<SQLINTEGER>(reinterpret_cast<intptr_t>(value));
    return SQL_SUCCESS;
  });
}

SQLRETURN SQL_API SQLGetEnvAttr(SQLHENV handle, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER,
                                SQLINTEGER* length) {
  Env* env = AsEnv(handle);
  return Run(env, [&]() -> SQLRETURN {
    // The value is always written as a 32-bit integer, and attributes not named below read as 0.
    // SQL_ATTR_OUTPUT_NTS is true because Out and OutW end the texts they write with a zero.
    SQLINTEGER v = 0;
    if (attribute == SQL_ATTR_ODBC_VERSION)
      v = env->odbcVersion;
    else if (attribute == SQL_ATTR_OUTPUT_NTS)
      v = SQL_TRUE;
    if (value) std::memcpy(value, &v, sizeof v);
    if (length) *length = sizeof v;
    return SQL_SUCCESS;
  });
}

// ---- Connections ---------------------------------------------------------------------------

SQLRETURN SQL_API SQLDriverConnect(SQLHDBC handle, SQLHWND, SQLCHAR* in, SQLSMALLINT inLength, SQLCHAR* out,
                                   SQLSMALLINT outMax, SQLSMALLINT* outLength, SQLUSMALLINT) {
  Dbc* dbc = AsDbc(handle);
  // The window and the completion mode are unnamed and unused: no dialog is shown, so the string
  // must hold what is needed. A null string connects as an empty one. Lengths and `outMax` are in
  // bytes here and in characters in the wide form.
  return Run(
      dbc, [&]() -> SQLRETURN { return DriverConnectOut(*dbc, Or(In(in, inLength)), out, outMax, outLength, false); });
}

SQLRETURN SQL_API SQLDriverConnectW(SQLHDBC handle, SQLHWND, SQLWCHAR* in, SQLSMALLINT inLength, SQLWCHAR* out,
                                    SQLSMALLINT outMax, SQLSMALLINT* outLength, SQLUSMALLINT) {
  Dbc* dbc = AsDbc(handle);
  return Run(
      dbc, [&]() -> SQLRETURN { return DriverConnectOut(*dbc, Or(InW(in, inLength)), out, outMax, outLength, true); });
}

SQLRETURN SQL_API SQLConnect(SQLHDBC handle, SQLCHAR* dsn, SQLSMALLINT dsnLength, SQLCHAR*, SQLSMALLINT, SQLCHAR*,
                             SQLSMALLINT) {
  Dbc* dbc = AsDbc(handle);
  // The user name and password are not read; only the data source name is passed on.
  return Run(dbc, [&]() -> SQLRETURN { return ConnectDsn(*dbc, Or(In(dsn, dsnLength))); });
}

SQLRETURN SQL_API SQLConnectW(SQLHDBC handle, SQLWCHAR* dsn, SQLSMALLINT dsnLength, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*,
                              SQLSMALLINT) {
  Dbc* dbc = AsDbc(handle);
  return Run(dbc, [&]() -> SQLRETURN { return ConnectDsn(*dbc, Or(InW(dsn, dsnLength))); });
}

SQLRETURN SQL_API SQLDisconnect(SQLHDBC handle) {
  Dbc* dbc = AsDbc(handle);
  return Run(dbc, [&]() -> SQLRETURN {
    {
      // Cursors close first, so no statement still holds a result when the transaction is undone
      // and the workbook let go. The list is locked for the walk only, and the mutex is free again
      // before the workbook's own is taken.
      std::lock_guard lock(g_statementsMutex);
      for (Stmt* s : dbc->statements) s->CloseCursor();
    }
    // A transaction left open ends as on a server that loses its client: what it changed
    // is discarded. Auto-commit's changes are durable already; the last connection to leave
    // saves them into the file.
    bool discarded = false;
    // A connection without a catalog has no workbook and nothing to discard. The lock covers the
    // question only and ends with the block, so Rollback below is not entered with the workbook's
    // mutex already held here.
    if (dbc->workbook) {
      std::lock_guard lock(dbc->workbook->Mutex());
      discarded = dbc->workbook->InTransaction(dbc);
    }
    const SQLRETURN rc = discarded ? dbc->Rollback(*dbc) : SQL_SUCCESS;
    if (discarded && rc != SQL_ERROR)
      dbc->Warn("01000", "The connection's uncommitted changes were discarded (rolled back) as it disconnected.");
    // The last connection to leave saves the workbook here, so a save that fails (the file
    // made read-only, replaced or moved meanwhile) is the client's to hear of, not lost in a
    // destructor.
    std::string saveError;
    // A use count of 1 means that this connection holds the sole reference to the open workbook.
    // The rollback has to come before this, or Commit would save changes the client never
    // committed. The exception is kept as text so that the disconnect can still be carried
    // through.
    if (dbc->workbook && dbc->workbook.use_count() == 1) {
      std::lock_guard lock(dbc->workbook->Mutex());
      try {
        dbc->workbook->Commit();
      } catch (const std::exception& e) {
        saveError = e.what();
      }
    }
    // Copied before Disconnect, since the message below needs the path after the connection's
    // state has been taken down.
    const std::string path = dbc->workbookPath;
    Disconnect(*dbc);
    // The connection is already closed at this point, so the error tells of lost changes and not
    // of a connection that is still open. The record stays readable because the Dbc itself lives
    // until it is freed.
    if (!saveError.empty())
      return dbc->Error("HY000", "The workbook '" + path + "' could not be saved: " + saveError +
                                     ". The changes since its last save are not in the file.");
    // A rollback that failed does not hold up the disconnect: it is reported as success with
    // information, as a successful discard is. Plain success means that there was no open
    // transaction.
    return rc == SQL_ERROR || discarded ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
  });
}

SQLRETURN SQL_API SQLSetConnectAttr(SQLHDBC handle, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length) {
  Dbc* dbc = AsDbc(handle);
  return Run(dbc, [&]() -> SQLRETURN {
    std::optional<std::string> text;
    // The pointer is read as text for this attribute alone. For the others it carries an integer,
    // and following it as an address would crash.
    if (attribute == SQL_ATTR_CURRENT_CATALOG) text = In(static_cast<SQLCHAR*>(value), length);
    return SetConnectAttr(*dbc, attribute, value, text);
  });
}

SQLRETURN SQL_API SQLSetConnectAttrW(SQLHDBC handle, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length) {
  Dbc* dbc = AsDbc(handle);
  return Run(dbc, [&]() -> SQLRETURN {
    std::optional<std::string> text;
    // The length of a wide attribute is in bytes while InW counts units: 16 bytes are 8 units.
    // Negative lengths are mapped to SQL_NTS first, because halving SQL_NTS (-3) would give -1,
    // another number altogether.
    if (attribute == SQL_ATTR_CURRENT_CATALOG)
      text = InW(static_cast<SQLWCHAR*>(value), length == SQL_NTS || length < 0 ? SQL_NTS : length / 2);
    return SetConnectAttr(*dbc, attribute, value, text);
  });
}

static SQLRETURN GetConnectAttrOut(SQLHDBC handle, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER bufferBytes,
                                   SQLINTEGER* length, bool wide) {
  Dbc* dbc = AsDbc(handle);
  return Run(dbc, [&]() -> SQLRETURN {
    SQLULEN number = 0;
    std::optional<std::string> text;
    const SQLRETURN rc = GetConnectAttr(*dbc, attribute, number, text);
    if (rc == SQL_ERROR) return rc;
    // A set `text` decides the form of the answer. As in GetInfoOut the buffer size is in bytes,
    // so the wide form halves it and reports its length in bytes.
    if (text) {
      const bool whole = wide ? OutW(*text, static_cast<SQLWCHAR*>(value), bufferBytes / 2, length, true)
                              : Out(*text, static_cast<SQLCHAR*>(value), bufferBytes, length);
      return whole ? SQL_SUCCESS : Truncated(*dbc);
    }
    // Connection attributes of the integer kind are 32 bits wide in ODBC, unlike statement
    // attributes, which GetStmtAttr writes as SQLULEN. Writing the full SQLULEN could overrun the
    // client's variable.
    const auto v = static_cast<SQLUINTEGER>(number);
    if (value) std::memcpy(value, &v, sizeof v);
    if (length) *length = sizeof v;
    return SQL_SUCCESS;
  });
}

SQLRETURN SQL_API SQLGetConnectAttr(SQLHDBC handle, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER bufferLength,
                                    SQLINTEGER* length) {
  return GetConnectAttrOut(handle, attribute, value, bufferLength, length, false);
}

SQLRETURN SQL_API SQLGetConnectAttrW(SQLHDBC handle, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER bufferLength,
                                     SQLINTEGER* length) {
  return GetConnectAttrOut(handle, attribute, value, bufferLength, length, true);
}

SQLRETURN SQL_API SQLGetInfo(SQLHDBC handle, SQLUSMALLINT type, SQLPOINTER value, SQLSMALLINT bufferLength,
                             SQLSMALLINT* length) {
  Dbc* dbc = AsDbc(handle);
  return Run(dbc, [&]() -> SQLRETURN { return GetInfoOut(*dbc, type, value, bufferLength, length, false); });
}

SQLRETURN SQL_API SQLGetInfoW(SQLHDBC handle, SQLUSMALLINT type, SQLPOINTER value, SQLSMALLINT bufferLength,
                              SQLSMALLINT* length) {
  Dbc* dbc = AsDbc(handle);
  return Run(dbc, [&]() -> SQLRETURN { return GetInfoOut(*dbc, type, value, bufferLength, length, true); });
}

SQLRETURN SQL_API SQLGetFunctions(SQLHDBC handle, SQLUSMALLINT function, SQLUSMALLINT* supported) {
  Dbc* dbc = AsDbc(handle);
  return Run(dbc, [&]() -> SQLRETURN {
    // Nothing to fill in, so this succeeds; the memset calls below rely on the pointer not being
    // null.
    if (!supported) return SQL_SUCCESS;
    if (function == SQL_API_ODBC3_ALL_FUNCTIONS) {
      std::memset(supported, 0, sizeof(SQLUSMALLINT) * SQL_API_ODBC3_ALL_FUNCTIONS_SIZE);
      // The ODBC 3 form is a bit map of 16-bit words: the word is f / 16 and the bit f % 16.
      // Function 1001 sets bit 9 of word 62, since 62 * 16 + 9 = 1001. The bound keeps a larger
      // number from writing past the client's array.
      for (SQLUSMALLINT f : SupportedFunctions())
        if (f < SQL_API_ODBC3_ALL_FUNCTIONS_SIZE * 16) supported[f >> 4] |= static_cast<SQLUSMALLINT>(1 << (f & 15));
    } else if (function == SQL_API_ALL_FUNCTIONS) {
      // The older form is an array of 100 entries, one for each function number, so functions
      // numbered 100 and above cannot be shown in it and are skipped.
      std::memset(supported, 0, sizeof(SQLUSMALLINT) * 100);
      for (SQLUSMALLINT f : SupportedFunctions())
        if (f < 100) supported[f] = SQL_TRUE;
    } else {
      *supported = FunctionSupported(function) ? SQL_TRUE : SQL_FALSE;
    }
    return SQL_SUCCESS;
  });
}

SQLRETURN SQL_API SQLEndTran(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT completion) {
  // An environment handle is only checked for validity. The work on a transaction is done for
  // connection handles, below.
  if (type == SQL_HANDLE_ENV) return AsEnv(handle) ? SQL_SUCCESS : SQL_INVALID_HANDLE;
  Dbc* dbc = AsDbc(handle);
  return Run(dbc, [&]() -> SQLRETURN {
    if (completion == SQL_ROLLBACK) {
      // Cursors would read what is discarded: they close (SQL_CURSOR_ROLLBACK_BEHAVIOR).
      std::lock_guard lock(g_statementsMutex);
      // Done before EndTran, so no cursor is open when the changes are undone. A commit skips this
      // and leaves cursors open. The lock ends with the if block and is not held while EndTran
      // runs.
      for (Stmt* s : dbc->statements) s->CloseCursor();
    }
    return EndTran(*dbc, completion);
  });
}

SQLRETURN SQL_API SQLTransact(SQLHENV env, SQLHDBC dbc, SQLUSMALLINT completion) {
  // The ODBC 2 form names both handles. A connection, when given, takes precedence; without one
  // the call is about the environment.
  if (dbc) return SQLEndTran(SQL_HANDLE_DBC, dbc, static_cast<SQLSMALLINT>(completion));
  return SQLEndTran(SQL_HANDLE_ENV, env, static_cast<SQLSMALLINT>(completion));
}

SQLRETURN SQL_API SQLNativeSql(SQLHDBC handle, SQLCHAR* in, SQLINTEGER inLength, SQLCHAR* out, SQLINTEGER outMax,
                               SQLINTEGER* outLength) {
  Dbc* dbc = AsDbc(handle);
  return Run(dbc, [&]() -> SQLRETURN {
    // The SQL is handed back as it came, with no translation, so the length reported is that of
    // the input. The narrow and wide forms both count in characters of their own encoding.
    return Out(Or(In(in, inLength)), out, outMax, outLength) ? SQL_SUCCESS : Truncated(*dbc);
  });
}

SQLRETURN SQL_API SQLNativeSqlW(SQLHDBC handle, SQLWCHAR* in, SQLINTEGER inLength, SQLWCHAR* out, SQLINTEGER outMax,
                                SQLINTEGER* outLength) {
  Dbc* dbc = AsDbc(handle);
  return Run(dbc, [&]() -> SQLRETURN {
    return OutW(Or(InW(in, inLength)), out, outMax, outLength) ? SQL_SUCCESS : Truncated(*dbc);
  });
}

// ---- Statements ----------------------------------------------------------------------------

SQLRETURN SQL_API SQLSetStmtAttr(SQLHSTMT handle, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER) {
  Stmt* stmt = AsStmt(handle);
  return Run(stmt, [&]() -> SQLRETURN { return SetStmtAttr(*stmt, attribute, value); });
}
SQLRETURN SQL_API SQLSetStmtAttrW(SQLHSTMT handle, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length) {
  return SQLSetStmtAttr(handle, attribute, value, length);
}
SQLRETURN SQL_API SQLGetStmtAttr(SQLHSTMT handle, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER,
                                 SQLINTEGER* length) {
  Stmt* stmt = AsStmt(handle);
  return Run(stmt, [&]() -> SQLRETURN {
    // Both kinds of answer, SQLULEN and pointer, are reported with this size; the client's buffer
    // length is not consulted.
    if (length) *length = sizeof(SQLULEN);
    return GetStmtAttr(*stmt, attribute, value);
  });
}
SQLRETURN SQL_API SQLGetStmtAttrW(SQLHSTMT handle, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER bufferLength,
                                  SQLINTEGER* length) {
  return SQLGetStmtAttr(handle, attribute, value, bufferLength, length);
}

SQLRETURN SQL_API SQLPrepare(SQLHSTMT handle, SQLCHAR* text, SQLINTEGER length) {
  Stmt* stmt = AsStmt(handle);
  // A null text becomes an empty statement, which Prepare then judges. The conversion stands
  // inside the lambda, as in the other functions that take text, so Run can report a failure of
  // it.
  return Run(stmt, [&]() -> SQLRETURN { return Prepare(*stmt, Or(In(text, length))); });
}
SQLRETURN SQL_API SQLPrepareW(SQLHSTMT handle, SQLWCHAR* text, SQLINTEGER length) {
  Stmt* stmt = AsStmt(handle);
  return Run(stmt, [&]() -> SQLRETURN { return Prepare(*stmt, Or(InW(text, length))); });
}
SQLRETURN SQL_API SQLExecute(SQLHSTMT handle) {
  Stmt* stmt = AsStmt(handle);
  return Run(stmt, [&]() -> SQLRETURN { return Execute(*stmt); });
}
SQLRETURN SQL_API SQLExecDirect(SQLHSTMT handle, SQLCHAR* text, SQLINTEGER length) {
  Stmt* stmt = AsStmt(handle);
  return Run(stmt, [&]() -> SQLRETURN { return ExecDirect(*stmt, Or(In(text, length))); });
}
SQLRETURN SQL_API SQLExecDirectW(SQLHSTMT handle, SQLWCHAR* text, SQLINTEGER length) {
  Stmt* stmt = AsStmt(handle);
  return Run(stmt, [&]() -> SQLRETURN { return ExecDirect(*stmt, Or(InW(text, length))); });
}

SQLRETURN SQL_API SQLNumParams(SQLHSTMT handle, SQLSMALLINT* count) {
  Stmt* stmt = AsStmt(handle);
  return Run(stmt, [&]() -> SQLRETURN {
    // The count comes from the last SQLPrepare or from the field's initial 0. It is the number of
    // ? markers in the text, not of the parameters bound so far.
    if (count) *count = static_cast<SQLSMALLINT>(stmt->markers);
    return SQL_SUCCESS;
  });
}

SQLRETURN SQL_API SQLDescribeParam(SQLHSTMT handle, SQLUSMALLINT number, SQLSMALLINT* type, SQLULEN* size,
                                   SQLSMALLINT* digits, SQLSMALLINT* nullable) {
  Stmt* stmt = AsStmt(handle);
  return Run(stmt, [&]() -> SQLRETURN { return DescribeParam(*stmt, number, type, size, digits, nullable); });
}

SQLRETURN SQL_API SQLBindParameter(SQLHSTMT handle, SQLUSMALLINT number, SQLSMALLINT ioType, SQLSMALLINT cType,
                                   SQLSMALLINT sqlType, SQLULEN columnSize, SQLSMALLINT digits, SQLPOINTER value,
                                   SQLLEN bufferLength, SQLLEN* indicator) {
  Stmt* stmt = AsStmt(handle);
  return Run(stmt, [&]() -> SQLRETURN {
    return BindParameter(*stmt, number, ioType, cType, sqlType, columnSize, digits, value, bufferLength, indicator);
  });
}

SQLRETURN SQL_API SQLParamData(SQLHSTMT handle, SQLPOINTER* value) {
  Stmt* stmt = AsStmt(handle);
  return Run(stmt, [&]() -> SQLRETURN { return ParamData(*stmt, value); });
}

SQLRETURN SQL_API SQLPutData(SQLHSTMT handle, SQLPOINTER data, SQLLEN length) {
  Stmt* stmt = AsStmt(handle);
  return Run(stmt, [&]() -> SQLRETURN { return PutData(*stmt, data, length); });
}

SQLRETURN SQL_API SQLNumResultCols(SQLHSTMT handle, SQLSMALLINT* count) {
  Stmt* stmt = AsStmt(handle);
  return Run(stmt, [&]() -> SQLRETURN {
    const std::vector<ResultColumn>* columns = ResultColumns(*stmt);
    // A statement without a result answers 0 columns and not an error, which is how clients tell a
    // SELECT from a statement that changes data. SQLDescribeCol on the same statement gives 07005.
    if (count) *count = columns ? static_cast<SQLSMALLINT>(columns->size()) : 0;
    return SQL_SUCCESS;
  });
}

SQLRETURN SQL_API SQLDescribeCol(SQLHSTMT handle, SQLUSMALLINT column, SQLCHAR* name, SQLSMALLINT bufferLength,
                                 SQLSMALLINT* nameLength, SQLSMALLINT* type, SQLULEN* size, SQLSMALLINT* digits,
                                 SQLSMALLINT* nullable) {
  Stmt* stmt = AsStmt(handle);
  return Run(stmt, [&]() -> SQLRETURN {
    std::string text;
    const SQLRETURN rc = DescribeCol(*stmt, column, text, type, size, digits, nullable);
    if (rc == SQL_ERROR) return rc;
    return Out(text, name, bufferLength, nameLength) ? SQL_SUCCESS : Truncated(*stmt);
  });
}

SQLRETURN SQL_API SQLDescribeColW(SQLHSTMT handle, SQLUSMALLINT column, SQLWCHAR* name, SQLSMALLINT bufferLength,
                                  SQLSMALLINT* nameLength, SQLSMALLINT* type, SQLULEN* size, SQLSMALLINT* digits,
                                  SQLSMALLINT* nullable) {
  Stmt* stmt = AsStmt(handle);
  return Run(stmt, [&]() -> SQLRETURN {
    std::string text;
    const SQLRETURN rc = DescribeCol(*stmt, column, text, type, size, digits, nullable);
    if (rc == SQL_ERROR) return rc;
    // `bufferLength` and `nameLength` are in characters here, unlike in SQLColAttributeW. A length
    // of 10 leaves room for 9 characters of the name, while the same 10 given to SQLColAttributeW
    // is 5 characters, 4 of them text.
    return OutW(text, name, bufferLength, nameLength) ? SQL_SUCCESS : Truncated(*stmt);
  });
}

static SQLRETURN ColAttributeOut(SQLHSTMT handle, SQLUSMALLINT column, SQLUSMALLINT field, SQLPOINTER textOut,
                                 SQLSMALLINT bufferBytes, SQLSMALLINT* length, SQLLEN* number, bool wide) {
  Stmt* stmt = AsStmt(handle);
  return Run(stmt, [&]() -> SQLRETURN {
    std::string text;
    bool isText = false;
    SQLLEN n = 0;
    const SQLRETURN rc = ColAttribute(*stmt, column, field, text, isText, n);
    if (rc == SQL_ERROR) return rc;
    // A field is either a number or a text, and just the matching output is written. For a number
    // the text buffer and `length` stay untouched, so the client must know the kind from the field
    // it asked for.
    if (!isText) {
      if (number) *number = n;
      return SQL_SUCCESS;
    }
    const bool whole = wide ? OutW(text, static_cast<SQLWCHAR*>(textOut), bufferBytes / 2, length, true)
                            : Out(text, static_cast<SQLCHAR*>(textOut), bufferBytes, length);
    return whole ? SQL_SUCCESS : Truncated(*stmt);
  });
}

SQLRETURN SQL_API SQLColAttribute(SQLHSTMT handle, SQLUSMALLINT column, SQLUSMALLINT field, SQLPOINTER text,
                                  SQLSMALLINT bufferLength, SQLSMALLINT* length, SQLLEN* number) {
  return ColAttributeOut(handle, column, field, text, bufferLength, length, number, false);
}

SQLRETURN SQL_API SQLColAttributeW(SQLHSTMT handle, SQLUSMALLINT column, SQLUSMALLINT field, SQLPOINTER text,
                                   SQLSMALLINT bufferLength, SQLSMALLINT* length, SQLLEN* number) {
  return ColAttributeOut(handle, column, field, text, bufferLength, length, number, true);
}

SQLRETURN SQL_API SQLBindCol(SQLHSTMT handle, SQLUSMALLINT column, SQLSMALLINT cType, SQLPOINTER target,
                             SQLLEN bufferLength, SQLLEN* indicator) {
  Stmt* stmt = AsStmt(handle);
  return Run(stmt, [&]() -> SQLRETURN { return BindCol(*stmt, column, cType, target, bufferLength, indicator); });
}

SQLRETURN SQL_API SQLFetch(SQLHSTMT handle) {
  Stmt* stmt = AsStmt(handle);
  return Run(stmt, [&]() -> SQLRETURN { return Fetch(*stmt); });
}

SQLRETURN SQL_API SQLFetchScroll(SQLHSTMT handle, SQLSMALLINT orientation, SQLLEN) {
  Stmt* stmt = AsStmt(handle);
  return Run(stmt, [&]() -> SQLRETURN {
    // The rows come from a source that can only move on to the next one, so other orientations are
    // refused before the cursor moves. SQL_FETCH_NEXT does what SQLFetch does, and the offset
    // argument has no meaning for it.
    if (orientation != SQL_FETCH_NEXT) return stmt->Error("HY106", "The cursor reads forwards only (SQL_FETCH_NEXT).");
    return Fetch(*stmt);
  });
}

SQLRETURN SQL_API SQLGetData(SQLHSTMT handle, SQLUSMALLINT column, SQLSMALLINT cType, SQLPOINTER target,
                             SQLLEN bufferLength, SQLLEN* indicator) {
  Stmt* stmt = AsStmt(handle);
  return Run(stmt, [&]() -> SQLRETURN { return GetData(*stmt, column, cType, target, bufferLength, indicator); });
}

SQLRETURN SQL_API SQLRowCount(SQLHSTMT handle, SQLLEN* count) {
  Stmt* stmt = AsStmt(handle);
  return Run(stmt, [&]() -> SQLRETURN {
    // While a result is open its size is not known, as rows are read one at a time, so -1 is
    // returned: ODBC's answer for a count that is not available. Otherwise it is the count left by
    // the last statement.
    if (count) *count = stmt->result ? -1 : stmt->rowCount;
    return SQL_SUCCESS;
  });
}

SQLRETURN SQL_API SQLMoreResults(SQLHSTMT handle) {
  Stmt* stmt = AsStmt(handle);
  return Run(stmt, [&]() -> SQLRETURN {
    // A statement has one result at most, so there is never a next one. Asking for it closes the
    // current cursor, as ODBC requires, and rows not yet fetched are lost.
    stmt->CloseCursor();
    return SQL_NO_DATA;
  });
}

// ---- Catalog functions ---------------------------------------------------------------------

SQLRETURN SQL_API SQLTables(SQLHSTMT handle, SQLCHAR* c, SQLSMALLINT cl, SQLCHAR* s, SQLSMALLINT sl, SQLCHAR* t,
                            SQLSMALLINT tl, SQLCHAR* ty, SQLSMALLINT tyl) {
  Stmt* stmt = AsStmt(handle);
  // In keeps a null pointer as nullopt, so Tables can tell an argument that was not given from an
  // empty text. ODBC gives the two different meanings in catalog functions.
  return Run(stmt, [&]() -> SQLRETURN { return Tables(*stmt, In(c, cl), In(s, sl), In(t, tl), In(ty, tyl)); });
}
SQLRETURN SQL_API SQLTablesW(SQLHSTMT handle, SQLWCHAR* c, SQLSMALLINT cl, SQLWCHAR* s, SQLSMALLINT sl, SQLWCHAR* t,
                             SQLSMALLINT tl, SQLWCHAR* ty, SQLSMALLINT tyl) {
  Stmt* stmt = AsStmt(handle);
  return Run(stmt, [&]() -> SQLRETURN { return Tables(*stmt, InW(c, cl), InW(s, sl), InW(t, tl), InW(ty, tyl)); });
}
SQLRETURN SQL_API SQLColumns(SQLHSTMT handle, SQLCHAR* c, SQLSMALLINT cl, SQLCHAR* s, SQLSMALLINT sl, SQLCHAR* t,
                             SQLSMALLINT tl, SQLCHAR* co, SQLSMALLINT col) {
  Stmt* stmt = AsStmt(handle);
  return Run(stmt, [&]() -> SQLRETURN { return Columns(*stmt, In(c, cl), In(s, sl), In(t, tl), In(co, col)); });
}
SQLRETURN SQL_API SQLColumnsW(SQLHSTMT handle, SQLWCHAR* c, SQLSMALLINT cl, SQLWCHAR* s, SQLSMALLINT sl, SQLWCHAR* t,
                              SQLSMALLINT tl, SQLWCHAR* co, SQLSMALLINT col) {
  Stmt* stmt = AsStmt(handle);
  return Run(stmt, [&]() -> SQLRETURN { return Columns(*stmt, InW(c, cl), InW(s, sl), InW(t, tl), InW(co, col)); });
}
SQLRETURN SQL_API SQLStatistics(SQLHSTMT handle, SQLCHAR* c, SQLSMALLINT cl, SQLCHAR* s, SQLSMALLINT sl, SQLCHAR* t,
                                SQLSMALLINT tl, SQLUSMALLINT, SQLUSMALLINT) {
  Stmt* stmt = AsStmt(handle);
  // The unnamed arguments, which ask for unique indexes only and for the accuracy of the figures,
  // are not used: the declared keys are unique indexes in either case.
  return Run(stmt, [&]() -> SQLRETURN { return Statistics(*stmt, In(c, cl), In(s, sl), In(t, tl)); });
}
SQLRETURN SQL_API SQLStatisticsW(SQLHSTMT handle, SQLWCHAR* c, SQLSMALLINT cl, SQLWCHAR* s, SQLSMALLINT sl, SQLWCHAR* t,
                                 SQLSMALLINT tl, SQLUSMALLINT, SQLUSMALLINT) {
  Stmt* stmt = AsStmt(handle);
  return Run(stmt, [&]() -> SQLRETURN { return Statistics(*stmt, InW(c, cl), InW(s, sl), InW(t, tl)); });
}
SQLRETURN SQL_API SQLPrimaryKeys(SQLHSTMT handle, SQLCHAR* c, SQLSMALLINT cl, SQLCHAR* s, SQLSMALLINT sl, SQLCHAR* t,
                                 SQLSMALLINT tl) {
  Stmt* stmt = AsStmt(handle);
  return Run(stmt, [&]() -> SQLRETURN { return PrimaryKeys(*stmt, In(c, cl), In(s, sl), In(t, tl)); });
}
SQLRETURN SQL_API SQLPrimaryKeysW(SQLHSTMT handle, SQLWCHAR* c, SQLSMALLINT cl, SQLWCHAR* s, SQLSMALLINT sl,
                                  SQLWCHAR* t, SQLSMALLINT tl) {
  Stmt* stmt = AsStmt(handle);
  return Run(stmt, [&]() -> SQLRETURN { return PrimaryKeys(*stmt, InW(c, cl), InW(s, sl), InW(t, tl)); });
}

// What a workbook has none of: the arguments do not matter, the result is empty.
SQLRETURN SQL_API SQLForeignKeys(SQLHSTMT handle, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT,
                                 SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT) {
  Stmt* stmt = AsStmt(handle);
  // Goes through Run like the others, so a wrong handle and an error while the empty result is
  // built are reported in the usual way.
  return Run(stmt, [&]() -> SQLRETURN { return EmptyCatalogResult(*stmt, EmptyCatalog::ForeignKeys); });
}
SQLRETURN SQL_API SQLForeignKeysW(SQLHSTMT handle, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*,
                                  SQLSMALLINT, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT) {
  Stmt* stmt = AsStmt(handle);
  return Run(stmt, [&]() -> SQLRETURN { return EmptyCatalogResult(*stmt, EmptyCatalog::ForeignKeys); });
}
SQLRETURN SQL_API SQLProcedures(SQLHSTMT handle, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT) {
  Stmt* stmt = AsStmt(handle);
  return Run(stmt, [&]() -> SQLRETURN { return EmptyCatalogResult(*stmt, EmptyCatalog::Procedures); });
}
SQLRETURN SQL_API SQLProceduresW(SQLHSTMT handle, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*,
                                 SQLSMALLINT) {
  Stmt* stmt = AsStmt(handle);
  return Run(stmt, [&]() -> SQLRETURN { return EmptyCatalogResult(*stmt, EmptyCatalog::Procedures); });
}
SQLRETURN SQL_API SQLProcedureColumns(SQLHSTMT handle, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*,
                                      SQLSMALLINT, SQLCHAR*, SQLSMALLINT) {
  Stmt* stmt = AsStmt(handle);
  return Run(stmt, [&]() -> SQLRETURN { return EmptyCatalogResult(*stmt, EmptyCatalog::ProcedureColumns); });
}
SQLRETURN SQL_API SQLProcedureColumnsW(SQLHSTMT handle, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*,
                                       SQLSMALLINT, SQLWCHAR*, SQLSMALLINT) {
  Stmt* stmt = AsStmt(handle);
  return Run(stmt, [&]() -> SQLRETURN { return EmptyCatalogResult(*stmt, EmptyCatalog::ProcedureColumns); });
}
SQLRETURN SQL_API SQLTablePrivileges(SQLHSTMT handle, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*,
                                     SQLSMALLINT) {
  Stmt* stmt = AsStmt(handle);
  return Run(stmt, [&]() -> SQLRETURN { return EmptyCatalogResult(*stmt, EmptyCatalog::TablePrivileges); });
}
SQLRETURN SQL_API SQLTablePrivilegesW(SQLHSTMT handle, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*,
                                      SQLSMALLINT) {
  Stmt* stmt = AsStmt(handle);
  return Run(stmt, [&]() -> SQLRETURN { return EmptyCatalogResult(*stmt, EmptyCatalog::TablePrivileges); });
}
SQLRETURN SQL_API SQLColumnPrivileges(SQLHSTMT handle, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*,
                                      SQLSMALLINT, SQLCHAR*, SQLSMALLINT) {
  Stmt* stmt = AsStmt(handle);
  return Run(stmt, [&]() -> SQLRETURN { return EmptyCatalogResult(*stmt, EmptyCatalog::ColumnPrivileges); });
}
SQLRETURN SQL_API SQLColumnPrivilegesW(SQLHSTMT handle, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*,
                                       SQLSMALLINT, SQLWCHAR*, SQLSMALLINT) {
  Stmt* stmt = AsStmt(handle);
  return Run(stmt, [&]() -> SQLRETURN { return EmptyCatalogResult(*stmt, EmptyCatalog::ColumnPrivileges); });
}

SQLRETURN SQL_API SQLSpecialColumns(SQLHSTMT handle, SQLUSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT,
                                    SQLCHAR*, SQLSMALLINT, SQLUSMALLINT, SQLUSMALLINT) {
  Stmt* stmt = AsStmt(handle);
  // The table name and the other arguments are not read, so the answer does not depend on which
  // table is asked about. The wide form needs no conversion and does the same.
  return Run(stmt, [&]() -> SQLRETURN { return SpecialColumns(*stmt); });
}
SQLRETURN SQL_API SQLSpecialColumnsW(SQLHSTMT handle, SQLUSMALLINT, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT,
                                     SQLWCHAR*, SQLSMALLINT, SQLUSMALLINT, SQLUSMALLINT) {
  Stmt* stmt = AsStmt(handle);
  return Run(stmt, [&]() -> SQLRETURN { return SpecialColumns(*stmt); });
}
SQLRETURN SQL_API SQLGetTypeInfo(SQLHSTMT handle, SQLSMALLINT type) {
  Stmt* stmt = AsStmt(handle);
  return Run(stmt, [&]() -> SQLRETURN { return TypeInfo(*stmt, type); });
}
// The argument is a number and no text is taken, so the narrow and wide forms need not differ;
// names in the result are converted when they are fetched.
SQLRETURN SQL_API SQLGetTypeInfoW(SQLHSTMT handle, SQLSMALLINT type) { return SQLGetTypeInfo(handle, type); }

// ---- Diagnostics ---------------------------------------------------------------------------

SQLRETURN SQL_API SQLGetDiagRec(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT record, SQLCHAR* state,
                                SQLINTEGER* native, SQLCHAR* message, SQLSMALLINT bufferLength,
                                SQLSMALLINT* messageLength) {
  std::string s, m;
  // Run is left out on purpose, as it would clear the records first. For SQL_NO_DATA or a wrong
  // handle the client's buffers stay as they were.
  const SQLRETURN rc = DiagRec(type, handle, record, s, native, m);
  if (rc != SQL_SUCCESS) return rc;
  // Six is the five characters of a SQLSTATE and the terminating zero; the client's buffer must be
  // that large, as ODBC passes no size for it. The typed null pointer is there so that the
  // template can deduce the type of the length.
  if (state) Out(s, state, 6, static_cast<SQLSMALLINT*>(nullptr));
  // A cut message is shown by the return code only. Adding an 01004 record, as Truncated does,
  // would change the very list being read.
  return Out(m, message, bufferLength, messageLength) ? SQL_SUCCESS : SQL_SUCCESS_WITH_INFO;
}

SQLRETURN SQL_API SQLGetDiagRecW(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT record, SQLWCHAR* state,
                                 SQLINTEGER* native, SQLWCHAR* message, SQLSMALLINT bufferLength,
                                 SQLSMALLINT* messageLength) {
  std::string s, m;
  const SQLRETURN rc = DiagRec(type, handle, record, s, native, m);
  if (rc != SQL_SUCCESS) return rc;
  // The 6 counts characters in the wide form, so the client's state buffer has to hold 12 bytes.
  if (state) OutW(s, state, 6, static_cast<SQLSMALLINT*>(nullptr));
  return OutW(m, message, bufferLength, messageLength) ? SQL_SUCCESS : SQL_SUCCESS_WITH_INFO;
}

SQLRETURN SQL_API SQLGetDiagField(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT record, SQLSMALLINT field,
                                  SQLPOINTER info, SQLSMALLINT bufferLength, SQLSMALLINT* length) {
  SQLLEN number = 0;
  int size = 0;
  std::optional<std::string> text;
  const SQLRETURN rc = DiagField(type, handle, record, field, number, size, text);
  if (rc != SQL_SUCCESS) return rc;
  // Without a text the field is a number, and `size` holds the width DiagField chose for it.
  // `bufferLength` plays no part in this case.
  if (!text) {
    PutNumber(info, number, size);
    return SQL_SUCCESS;
  }
  return Out(*text, static_cast<SQLCHAR*>(info), bufferLength, length) ? SQL_SUCCESS : SQL_SUCCESS_WITH_INFO;
}

SQLRETURN SQL_API SQLGetDiagFieldW(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT record, SQLSMALLINT field,
                                   SQLPOINTER info, SQLSMALLINT bufferLength, SQLSMALLINT* length) {
  SQLLEN number = 0;
  int size = 0;
  std::optional<std::string> text;
  const SQLRETURN rc = DiagField(type, handle, record, field, number, size, text);
  if (rc != SQL_SUCCESS) return rc;
  if (!text) {
    PutNumber(info, number, size);
    return SQL_SUCCESS;
  }
  // The buffer size is in bytes here and so is the length reported, while SQLGetDiagRecW counts
  // its message in characters. A buffer of 12 bytes just holds a SQLSTATE: five characters and the
  // zero.
  return OutW(*text, static_cast<SQLWCHAR*>(info), bufferLength / 2, length, true) ? SQL_SUCCESS
                                                                                   : SQL_SUCCESS_WITH_INFO;
}

}  // extern "C"
