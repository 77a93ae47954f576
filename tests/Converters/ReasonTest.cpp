// Reasons that say what happened: a migration whose script folder cannot be written names the
// file and the system's reason, not only a hint about character sets.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/SettingsLocation.h"
#include "support/MigrationTestSupport.h"

namespace transita::test {
namespace {

using ::testing::HasSubstr;

using ReasonTest = MigrationTest;

TEST_F(ReasonTest, AScriptFolderThatCannotBeWrittenIsNamedWithTheSystemsReason) {
  ConnectSides();
  const std::string cache = DataDirectory() + "data_cache";
  std::filesystem::remove_all(cache);
  std::ofstream(cache) << "a file where the folder belongs";
  EXPECT_EQ(Run(TaskKind::ConvertTable, "sales", "Orders", m_targetDatabase), TaskState::Failure);
  const std::vector<std::string> errors = LinesWith("TABLE: [sales].[Orders] ERROR: the script file");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_THAT(errors[0], HasSubstr(cache + "/Orders\" cannot be created: Not a directory"));
  std::filesystem::remove(cache);
}

}  // namespace
}  // namespace transita::test
