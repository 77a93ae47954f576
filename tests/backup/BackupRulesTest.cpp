// The rules of backup and restore that need no database: the backup directory of a choice, the
// task a selected item asks for, a restore request's task, the folder and file names of
// objects, and the script reader.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "Converters/MsExcelConversion.h"
#include "backup/Backup.h"
#include "backup/BackupCommand.h"
#include "backup/BackupDirectory.h"
#include "backup/Restore.h"
#include "platform/ProgramDirectory.h"
#include "session/SchemaTreeModel.h"
#include "support/TestMigrationController.h"
#include "util/RegExpHelper.h"

namespace transita {
namespace {

// Checks the rules by tables of inputs and expected results, with the input shown in most failure
// messages. Script text takes a longer path: ReadScript puts it into a temporary file, opens that
// for a ScriptReader and gathers the statements, which the test compares by text and starting
// line. The program directory is state that outlasts a test, so the test that sets it resets it at
// its end.
TEST(BackupDirectory, ChoicesAndTheirDirectories) {
  struct Case {
    const char* chosen;
    const char* directory;
  } cases[] = {
      {"/", "/Backup.Script"},       // a file-system root gets a folder of its own
      {"/ab", "/ab/Backup.Script"},  // fewer than four characters
      {"/abc", "/abc"},              // four: taken as it is
      {"/data/backups/", "/data/backups"},
      {"/data/backups", "/data/backups"},
  };
  for (const Case& c : cases) EXPECT_EQ(BackupDirectoryFor(c.chosen), c.directory) << c.chosen;

  // A state without a choice answers with "backup" below the program directory, so that directory
  // is set first to make the expected path known.
  SetProgramDirectoryForTesting("/opt/transita/");
  BackupDirectoryState state;
  EXPECT_FALSE(state.Chosen());
  EXPECT_EQ(state.Directory(), "/opt/transita/backup");
  EXPECT_EQ(state.Choose("/a/very/long/backup/directory"), "/a/very/long/backup/directory");
  // A later, shorter choice replaces the longer one whole.
  state.Choose("/srv/b");
  EXPECT_TRUE(state.Chosen());
  EXPECT_EQ(state.Directory(), "/srv/b");
  // Two characters, so Choose applies the short-path rule as well and the folder of its own is
  // added.
  state.Choose("/x");
  EXPECT_EQ(state.Directory(), "/x/Backup.Script");
  SetProgramDirectoryForTesting("");
}

// Carries the labels of up to two ancestors, because the database stands at a different depth by
// level: it is the item's own text for a database, the parent's for a folder and the grandparent's
// for a table or view.
SelectedTreeItem Item(int level, std::string text, std::string parent = "", std::string grandparent = "") {
  SelectedTreeItem item;
  item.level = level;
  item.text = std::move(text);
  item.parentText = std::move(parent);
  item.grandparentText = std::move(grandparent);
  return item;
}

// The window's path: a selected target item, its request and the task it plans.
TEST(BackupPlanFor, KindsAndMarkersBySelectedItem) {
  struct Case {
    SelectedTreeItem item;
    std::optional<TaskKind> kind;
    std::string marker, database, object;
  };
  const Case cases[] = {
      {Item(kLevelDatabase, "/w/sales", "root"), TaskKind::BackupDatabase, "A", "/w/sales", ""},
      {Item(kLevelTablesFolder, "Tables", "/w/sales"), TaskKind::BackupDatabase, "T", "/w/sales", ""},
      {Item(kLevelViewsFolder, "Views", "/w/sales"), TaskKind::BackupDatabase, "V", "/w/sales", ""},
      {Item(kLevelTable, "Orders", "Tables", "/w/sales"), TaskKind::BackupObject, "T", "/w/sales", "Orders"},
      {Item(kLevelView, "v1", "Views", "/w/sales"), TaskKind::BackupObject, "V", "/w/sales", "v1"},
      {Item(kLevelRoot, "root"), std::nullopt, "", "", ""},
      {Item(kLevelFieldsFolder, "Fields", "Orders", "Tables"), std::nullopt, "", "", ""},
      {Item(kLevelIndexesFolder, "Indexes", "Orders", "Tables"), std::nullopt, "", "", ""},
      {Item(kLevelField, "OrderID", "Fields", "Orders"), std::nullopt, "", "", ""},
      {Item(kLevelIndex, "PRIMARY", "Indexes", "Orders"), std::nullopt, "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item.text);
    const std::optional<BackupPlan> plan = BackupPlanFor(BackupRequestFor(c.item));
    ASSERT_EQ(plan.has_value(), c.kind.has_value());
    if (!plan) continue;
    EXPECT_EQ(plan->kind, *c.kind);
    EXPECT_EQ(plan->marker, c.marker);
    EXPECT_EQ(plan->targetDatabase, c.database);
    EXPECT_EQ(plan->targetObject, c.object);
  }
  // No selection names nothing, which plans nothing either.
  EXPECT_FALSE(BackupPlanFor(BackupRequestFor(std::nullopt)));
}

// The restore requests: a request's task names the folder and the workbook; a path past 255
// characters is refused with its box and queues nothing.
TEST(QueueRestore, ARequestBecomesItsTaskUnlessAPathIsTooLong) {
  test::TestMigrationController controller;
  controller.TargetDbmsName = "EXCEL[8.0]";
  const std::string folder = "/backups/sales";
  const std::string workbook = "/books/sales restored.xls";
  const std::shared_ptr<TaskRecord> task = QueueRestore(controller, {folder, workbook});
  ASSERT_NE(task, nullptr);
  EXPECT_EQ(task->kind, TaskKind::RestoreBackup);
  EXPECT_EQ(task->category, TaskCategory::Restore);
  EXPECT_EQ(task->sourceDatabase, folder);
  EXPECT_EQ(task->targetDatabase, workbook);
  EXPECT_EQ(task->targetDbms, "EXCEL[8.0]");
  EXPECT_TRUE(task->sourceObject.empty() && task->targetObject.empty() && task->sourceDbms.empty());
  EXPECT_EQ(controller.Tasks().Size(), 1u);
  EXPECT_FALSE(controller.RunnerActive());  // queued, not started
  EXPECT_TRUE(controller.Scripted().Records().empty());

  const std::string longest = "/" + std::string(kMaxTaskName - 1, 'b');  // 255 characters: taken
  EXPECT_NE(QueueRestore(controller, {folder, longest}), nullptr);
  struct Case {
    RestoreRequest request;
    std::string named;
  } cases[] = {
      {{folder, longest + "x"}, longest + "x"},
      {{longest + "x", workbook}, longest + "x"},
  };
  for (const Case& c : cases) {
    controller.Scripted().Clear();
    EXPECT_EQ(QueueRestore(controller, c.request), nullptr);
    EXPECT_EQ(controller.Scripted().MessageTexts(),
              std::vector<std::string>{"The path [" + c.named +
                                       "] is longer than 255 characters: please choose a shorter one."});
  }
  EXPECT_EQ(controller.Tasks().Size(), 2u);
}

TEST(BackupNames, FoldersAndFilesStayInTheirFolder) {
  EXPECT_EQ(DatabaseFolderName("/data/sales.xls"), "sales.xls");
  EXPECT_EQ(DatabaseFolderName("c:\\data\\sales.xls"), "sales.xls");
  EXPECT_EQ(DatabaseFolderName("/data/sales"), "sales");
  EXPECT_EQ(DatabaseFolderName(".."), "%2E%2E");
  EXPECT_EQ(DatabaseFolderName("/data/"), "%00");
  // A name too long for the drive pattern still gives its last component.
  EXPECT_EQ(DatabaseFolderName("/" + std::string(kMaxRegExpSource, 'd') + "/sales.xls"), "sales.xls");
  // Table files: dots escaped, so "x.data" and "x" never share a file; no separator survives.
  EXPECT_EQ(ConversionFileName("O'Brien"), "O'Brien");
  EXPECT_EQ(ConversionFileName("v1.2"), "v1%2E2");
  EXPECT_EQ(ConversionFileName("a/b"), "a%2Fb");
  EXPECT_EQ(ConversionFileName(".."), "%2E%2E");
  for (const char* name : {"O'Brien", "v1.2", "a/b", "50%", "..", "Ship-Regions$"})
    EXPECT_EQ(ScriptObjectName(ConversionFileName(name)), name);
}

std::vector<ScriptStatement> ReadScript(const std::string& text) {
  char path[] = "/tmp/transita-script-XXXXXX";
  // mkstemp overwrites the X's in place, so path has to be a writable array and not a pointer to a
  // literal.
  const int fd = ::mkstemp(path);
  // Non-fatal checks throughout, since googletest's fatal ones need a function that returns void.
  EXPECT_GE(fd, 0);
  EXPECT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  ::close(fd);
  std::vector<ScriptStatement> out;
  ScriptReader reader(std::fopen(path, "rb"));
  ScriptStatement s;
  while (reader.Next(s)) out.push_back(s);
  // The loop ends on any false from Next, so this tells a read error from the plain end of the
  // file.
  EXPECT_FALSE(reader.Failed());
  ::unlink(path);
  return out;
}

TEST(ScriptReader, StatementsEndAtLineBreaksOutsideQuotes) {
  const std::vector<ScriptStatement> s = ReadScript(
      "insert into T values ('a','b')\n"
      "\n"
      "insert into T values ('two\nlines','it''s')\n"
      "insert into `it's` values ('x')\n"
      "insert into [a'b] values ('y')\n"
      "insert into T values ('cut");
  // Six pieces give five statements, as the blank line yields none. Fatal, so that the indexes
  // below stay in range.
  ASSERT_EQ(s.size(), 5u);
  EXPECT_EQ(s[0].text, "insert into T values ('a','b')");
  EXPECT_EQ(s[0].line, 1u);
  EXPECT_EQ(s[1].text, "insert into T values ('two\nlines','it''s')");
  EXPECT_EQ(s[1].line, 3u);
  EXPECT_EQ(s[2].text, "insert into `it's` values ('x')");
  EXPECT_EQ(s[2].line, 5u);
  // Had the apostrophe in [a'b] opened a quote, the pairing would shift and the line break after
  // 'y') would fall inside quotes, joining this statement to the next.
  EXPECT_EQ(s[3].line, 6u);
  // An open quote at the end of the file: the rest is one statement, for the engine to refuse.
  EXPECT_EQ(s[4].text, "insert into T values ('cut");
  EXPECT_EQ(s[4].line, 7u);
}

}  // namespace
}  // namespace transita
