// The conversion procedures over the source's table and view lists.
#include "Converters/TableConversion.h"

#include <cstdio>

#include "Converters/MigrationController.h"
#include "Converters/MsExcelConversion.h"
#include "dataaccess/DataAccess.h"
#include "excel/MsExcelAutomation.h"
#include "platform/Files.h"

namespace transita {
namespace {

constexpr const char* kCharacterSetHint = "Perhaps CHARACTER SET not correct!\nPlease change and try again.";

bool StopRequested(MigrationController& mainWindow) { return mainWindow.ControllerState.load() == kStateStopRequested; }

// Writes `contents` to the file, replacing it; false when it cannot be opened.
bool WriteScriptFile(const std::string& fileName, const std::string& contents) {
  UniqueFile file = UniqueFile::Open(fileName, "wb");
  if (!file) return false;
  std::fwrite(contents.data(), 1, contents.size(), file.Get());
  return true;
}

}  // namespace

int ConvertDatabaseTables(MigrationController& mainWindow, const std::shared_ptr<Session>& source,
                          const std::string& database) {
  mainWindow.OutputMessage("Convert Tables of database [%s]", database.c_str());
  SchemaRowset rowset;
  const HResult hr =
      source ? OpenSchemaRowset(*source, SchemaId::Tables, TableTypeRestriction("TABLE"), rowset) : E_FAIL;
  if (hr != S_OK) {
    mainWindow.OutputMessage("%s", OleDbErrorText(hr, "Open tables Error: ").c_str());
    return kDatabaseListFailed;
  }
  int result = kDatabaseConverted;
  TableRecord record;
  while (FetchNext(rowset, record)) {
    if (record.tableName.find(' ') != std::string::npos) continue;
    if (record.tableType == "VIEW") continue;
    if (ConvertOneTable(mainWindow, source, database, record.tableName) != kTableConverted)
      result = kDatabaseObjectsFailed;
    if (StopRequested(mainWindow)) {
      mainWindow.OutputMessage("Tables Converting Terminaled!");
      // The tables after this one are not converted: the database was not converted whole.
      result = kDatabaseObjectsFailed;
      break;
    }
  }
  CloseRowset(rowset);
  MSEXCEL_SetTableHead(mainWindow, database);
  return result;
}

int ConvertDatabaseViews(MigrationController& mainWindow, const std::shared_ptr<Session>& source,
                         const std::string& database) {
  mainWindow.OutputMessage("Convert Views of database [%s]", database.c_str());
  SchemaRowset rowset;
  const HResult hr =
      source ? OpenSchemaRowset(*source, SchemaId::Tables, TableTypeRestriction("VIEW"), rowset) : E_FAIL;
  if (hr != S_OK) {
    mainWindow.OutputMessage("%s", OleDbErrorText(hr, "Open views Error: ").c_str());
    return kDatabaseListFailed;
  }
  TableRecord record;
  while (FetchNext(rowset, record)) {
    if (record.tableType == "VIEW" && record.tableSchema != "sys" && record.tableSchema != "INFORMATION_SCHEMA")
      ConvertOneView(mainWindow, source, database, record.tableName);
    if (StopRequested(mainWindow)) {
      mainWindow.OutputMessage("Views Converting Terminaled!");
      break;
    }
  }
  CloseRowset(rowset);
  return kDatabaseConverted;
}

int ConvertOneTable(MigrationController& mainWindow, const std::shared_ptr<Session>& source,
                    const std::string& database, const std::string& table) {
  const std::string fileName = ConversionFileName(table);
  if (!UniqueFile::Open(fileName, "wb")) {
    mainWindow.OutputMessage("%s", kCharacterSetHint);
    return kTableScriptFailed;
  }
  mainWindow.OutputMessage("TABLE: [%s].[%s] Migrating..... ", database.c_str(), table.c_str());
  const std::string statement = MSEXCEL_CreateTableStatement(mainWindow, source, database, table);
  WriteScriptFile(fileName, statement);
  if (!ExecuteSql(mainWindow, mainWindow.SideSession(kTargetSide), statement, 1)) {
    mainWindow.OutputMessage("E::TABLE: Create [%s].[%s] ERROR !", database.c_str(), table.c_str());
    return kTableCreateFailed;
  }
  mainWindow.OutputMessage("Create table [%s] SUCCESSFULLY!!!", table.c_str());
  const CopyRowsResult copied = MSEXCEL_CopyRows(mainWindow, mainWindow.SideSession(kSourceSide),
                                                 mainWindow.SideSession(kTargetSide), database, table);
  // A copy a stop request ended left the rest of the table's rows behind.
  return copied.Complete() && !copied.stopped ? kTableConverted : kTableRowsLost;
}

bool ConvertOneView(MigrationController& mainWindow, const std::shared_ptr<Session>& source,
                    const std::string& database, const std::string& view) {
  if (!WriteScriptFile(ConversionFileName(view) + ".vw", std::string())) {
    mainWindow.OutputMessage("%s", kCharacterSetHint);
    return false;
  }
  mainWindow.OutputMessage("VIEW: [%s].[%s] Converting..... ", database.c_str(), view.c_str());
  const std::string statement = MSEXCEL_CreateViewStatement(mainWindow, source, database, view);
  if (statement.find("NO SUPPORT!") != std::string::npos) mainWindow.OutputMessage("T::%s", statement.c_str());
  return true;
}

}  // namespace transita
