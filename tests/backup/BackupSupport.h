// The rig of the backup tests: "sales" of the test server migrated into a workbook, the backup
// and restore procedures registered, and helpers to select a target tree item, run the Backup
// command with a chosen folder (for the selection's request or one built from names) and read
// the scripts it wrote.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "backup/Backup.h"
#include "backup/BackupCommand.h"
#include "backup/BackupDirectory.h"
#include "session/MigrationController.h"
#include "session/SchemaTreeModel.h"
#include "support/MigrationTestSupport.h"

namespace transita::test {

class BackupTest : public MigrationTest {
 protected:
  void SetUp() override {
    MigrationTest::SetUp();
    RegisterBackupProcedures(*m_controller, m_directory);
  }
  void UseBackupController(std::unique_ptr<TestMigrationController> controller) {
    UseController(std::move(controller));
    RegisterBackupProcedures(*m_controller, m_directory);
  }

  // Connects the sides and migrates "sales" into the workbook "sales".
  void MigrateSales() {
    ConnectSides("sales");
    ASSERT_EQ(Run(TaskKind::ConvertDatabase, "sales", "", m_targetDatabase), TaskState::Success);
  }

  // Selects the first target item of the level (and label, when given).
  bool SelectTarget(int level, const std::string& text = "") {
    std::shared_ptr<const TreeItems> items = m_controller->Tree(kTargetSide).Items();
    for (const TreeItem& item : items->items)
      if (item.level == level && (text.empty() || item.text == text))
        return m_controller->Tree(kTargetSide).Select(items->generation, item.id);
    return false;
  }

  // The request of the target tree's selection, as the window gives it.
  BackupRequest SelectedRequest() const { return BackupRequestFor(m_controller->SelectedItem(kTargetSide)); }

  // The Backup command with `folder` chosen in the browser, for the request of the target
  // tree's selection or for `request`; waits for the task's end.
  BackupResult BackupInto(const std::string& folder) { return BackupInto(folder, SelectedRequest()); }
  BackupResult BackupInto(const std::string& folder, const BackupRequest& request) {
    m_controller->Scripted().QueuePath(folder);
    BackupResult result = BackupCommand(*m_controller, m_directory, request);
    if (result.task) WaitForEnd(result.task);
    return result;
  }

  static std::vector<std::string> Lines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  static std::string Contents(const std::string& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  }
  static std::vector<std::string> FilesIn(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
      names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  // Outlives the controller's runner: the fixture's members go after TearDown.
  BackupDirectoryState m_directory;
};

}  // namespace transita::test
