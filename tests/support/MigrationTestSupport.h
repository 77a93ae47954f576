// The rig of the migration tests: a program directory of its own, a recording controller with
// the migration procedures, the test server's "sales" as the source and a fresh workbook as the
// target (both connected for real), tasks run by the real runner, and what xlrd and ssconvert
// read of the workbook afterwards.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/TestMigrationController.h"
#include "tasks/TaskRecord.h"

namespace transita::test {

// What xlrd read of one sheet.
struct SheetRead {
  std::string name;
  int rows = 0;
  int columns = 0;
  bool frozen = false;
  bool headerBold = false;
  bool headerFramed = false;
  std::vector<std::vector<std::pair<int, std::string>>> cells;  // [row][column] = {xlrd type, value}
};

struct WorkbookRead {
  std::string error;
  std::vector<SheetRead> sheets;
  std::vector<std::string> names;
  const SheetRead* Sheet(const std::string& name) const;
};

// Reads a workbook with python3-xlrd; `countsOnly` leaves the cells out.
WorkbookRead ReadWithXlrd(const std::string& path, bool countsOnly = false);
// The first sheet as CSV lines by Gnumeric's ssconvert.
std::vector<std::string> ReadWithSsconvert(const std::string& path);

// Runs a statement on the test server through the mariadb client (database "sales").
bool RunOnTestServer(const std::string& sql);

class MigrationTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Replaces the controller (before ConnectSides) by one of the test's own.
  void UseController(std::unique_ptr<TestMigrationController> controller);

  // Connects the source to "sales" and the target to a new workbook `name`.xls in the program
  // directory's "target" folder (`ending` ".xlsx" or ".xlsm": an Excel 2007+ workbook through
  // the provider the file name takes). The current directory is left as it is.
  void ConnectSides(const std::string& workbookName = "target", const std::string& ending = ".xls");

  // Queues a task of `kind` as the Migrate command would fill it and starts the runner.
  std::shared_ptr<TaskRecord> Queue(TaskKind kind, const std::string& sourceDatabase, const std::string& sourceObject,
                                    const std::string& targetDatabase);
  // Waits until the task has ended and the runner has stopped; returns the task's state.
  TaskState WaitForEnd(const std::shared_ptr<TaskRecord>& task);
  // Queue and WaitForEnd.
  TaskState Run(TaskKind kind, const std::string& sourceDatabase, const std::string& sourceObject,
                const std::string& targetDatabase);

  // The log lines that contain `text`, and the position of the first such line at or after
  // `from` (-1 when none).
  std::vector<std::string> LinesWith(const std::string& text) const;
  long IndexOf(const std::string& text, long from = 0) const;

  std::string m_home;            // the program directory (ends in '/')
  std::string m_workbook;        // the target workbook's path
  std::string m_targetDatabase;  // the target tree's database label (the path without ".xls"; an .xlsx's whole path)
  std::unique_ptr<TestMigrationController> m_controller;
  std::string m_savedDirectory;
};

}  // namespace transita::test
