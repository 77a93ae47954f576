// The workbook's journal and the transactions of the open workbook: changes made durable by a
// process that was then killed are folded into the file by the next open (through the provider
// as by any writer), a journal cut short or damaged gives back exactly its whole records, a
// journal of an older file is ignored, a reader without the lock sees the last durable change
// and follows later ones, and a rollback returns the model to the last commit while a cursor
// opened before it reads on.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "ProviderTestSupport.h"
#include "excel/provider/Journal.h"
#include "excel/provider/OpenWorkbook.h"
#include "support/TempDir.h"
#include "xls/Error.h"

using namespace transita;

namespace {

using ::testing::HasSubstr;

// Runs `sql` (with `text` bound to its one marker, when given) on the workbook, as the ODBC
// driver does; fails the test when the engine refuses it.
void RunSql(jet::OpenWorkbook& wb, sql::PreparedStatement& statement, const std::string& sql,
            const std::optional<std::string>& text = std::nullopt) {
  sql::SqlError error;
  ASSERT_TRUE(statement.Prepare(sql, error)) << error.message;
  if (text) {
    ASSERT_TRUE(statement.BindText(1, *text));
  }
  ASSERT_TRUE(wb.Executor().Execute(statement, wb.Result())) << wb.Result().error.message;
}

// The rows of SELECT * FROM `table` as the model holds them: the first column of each.
std::vector<std::string> Column(jet::OpenWorkbook& wb, const std::string& table) {
  sql::ExecuteResult result;
  std::vector<std::string> values;
  if (!wb.Executor().Execute("SELECT * FROM " + table, result)) return {"error: " + result.error.message};
  for (size_t r = 0; r < result.rows.RowCount(); ++r) values.push_back(result.rows.Text(r, 0));
  return values;
}

class JournalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_path = m_dir.Path() + "/book.xls";
    jettest::MakeEmptyWorkbook(m_path);
    m_journal = jet::JournalPathFor(m_path);
  }

  // A workbook file with the table Loop and a journal of `rows` auto-commit INSERTs made by a
  // process that was killed before it saved them.
  void KilledWriter(int rows) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(ready[0]);
      auto wb = jet::OpenWorkbook::Open(m_path);
      std::unique_lock lock(wb->Mutex());
      sql::PreparedStatement st;
      RunSql(*wb, st, "CREATE TABLE Loop (`N` DOUBLE)");
      wb->Journal(st, 0);  // a new table goes into the file at once
      for (int i = 1; i <= rows; ++i) {
        RunSql(*wb, st, "INSERT INTO Loop VALUES (?)", std::to_string(i));
        wb->Journal(st, 1);
      }
      (void)::write(ready[1], "k", 1);
      for (;;) ::pause();
    }
    ::close(ready[1]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_TRUE(std::filesystem::exists(m_journal));
  }

  test::TempDir m_dir{"journaltest"};
  std::string m_path, m_journal;
};

TEST_F(JournalTest, TheProviderFoldsAKilledWritersDurableChangesIntoTheFile) {
  KilledWriter(300);
  {
    jettest::Connection c = jettest::Connect(m_path);
    ASSERT_TRUE(c) << c.error;
    const jettest::Query q = jettest::RunQuery(*c.session, "SELECT COUNT(*) FROM Loop");
    ASSERT_EQ(q.rows.size(), 1u) << q.error;
    EXPECT_EQ(q.rows[0][0], "300");
    // Folded at the open: in the file, and the journal gone, before anything else ran.
    EXPECT_FALSE(std::filesystem::exists(m_journal));
  }
  const jettest::XlrdTable t = jettest::RunXlrdTable(m_path, "Loop");
  ASSERT_TRUE(t.ok) << t.error;
  EXPECT_EQ(t.rows, 301);
  // A number, as the DOUBLE column took it: the journal keeps the cells, not the statements
  // (a new model of the file knows no declared type, and would have guessed text).
  EXPECT_EQ(t.cells.at({300, 0}), std::make_pair(2, std::string("300.0")));
}

// A journal of three INSERTs, damaged one way per row: what a reader and the next writer get.
TEST_F(JournalTest, ADamagedJournalGivesBackItsWholeRecordsOnly) {
  struct Case {
    const char* what;
    std::function<void(const std::string& journal, const std::string& book)> damage;
    std::vector<std::string> rows;
  };
  // The journal holds a header and three records of one size.
  auto record = [](const std::string& journal) { return (std::filesystem::file_size(journal) - 44) / 3; };
  auto cut = [record](bool all) {
    return [record, all](const std::string& journal, const std::string&) {
      const auto size = std::filesystem::file_size(journal);
      std::filesystem::resize_file(journal, size - (all ? record(journal) - 4 : 3));
    };
  };
  const std::vector<std::string> all = {"1", "2", "3"};
  const Case cases[] = {
      {"intact", [](const std::string&, const std::string&) {}, all},
      {"the last record cut in its payload", cut(false), {"1", "2"}},
      {"the last record cut to half its length field", cut(true), {"1", "2"}},
      {"a flipped byte in the second record",
       [record](const std::string& journal, const std::string&) {
         std::fstream f(journal, std::ios::in | std::ios::out | std::ios::binary);
         f.seekp(static_cast<std::streamoff>(44 + record(journal) + record(journal) / 2));
         f.put('\x7f');
       },
       {"1"}},
      {"garbage after the records",
       [](const std::string& journal, const std::string&) {
         std::ofstream(journal, std::ios::app | std::ios::binary) << "\x10\x00\x00\x00garbage garbage";
       },
       all},
      {"the header cut short",
       [](const std::string& journal, const std::string&) { std::filesystem::resize_file(journal, 20); },
       {}},
      {"the workbook replaced after the journal was written (by another program)",
       [](const std::string&, const std::string& book) {
         std::filesystem::copy_file(book, book + ".new");
         std::filesystem::rename(book + ".new", book);
       },
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(m_path);
    jettest::MakeEmptyWorkbook(m_path);
    KilledWriter(3);
    c.damage(m_journal, m_path);
    {
      auto reader = jet::OpenWorkbook::OpenForReading(m_path, "a test reads");
      std::lock_guard lock(reader->Mutex());
      EXPECT_EQ(Column(*reader, "Loop"), c.rows) << "reader";
    }
    EXPECT_TRUE(std::filesystem::exists(m_journal)) << "a reader removes nothing";
    {
      auto writer = jet::OpenWorkbook::Open(m_path);
      std::lock_guard lock(writer->Mutex());
      EXPECT_EQ(Column(*writer, "Loop"), c.rows) << "writer";
    }
    EXPECT_FALSE(std::filesystem::exists(m_journal)) << "the writer folded it";
    auto again = jet::OpenWorkbook::OpenForReading(m_path, "a test reads");
    std::lock_guard lock(again->Mutex());
    EXPECT_EQ(Column(*again, "Loop"), c.rows) << "from the file alone";
  }
}

TEST_F(JournalTest, AReaderSeesTheLastDurableChangeAndFollowsLaterOnes) {
  auto writer = jet::OpenWorkbook::Open(m_path);
  sql::PreparedStatement st;
  {
    std::lock_guard lock(writer->Mutex());
    RunSql(*writer, st, "CREATE TABLE Loop (`N` TEXT)");
    writer->Journal(st, 0);
    RunSql(*writer, st, "INSERT INTO Loop VALUES ('1')");
    writer->Journal(st, 1);
  }
  // The reader opens while the writer holds the lock, from the file and the journal.
  auto reader = jet::OpenWorkbook::OpenForReading(m_path, "a test reads");
  std::lock_guard readerLock(reader->Mutex());
  EXPECT_EQ(Column(*reader, "Loop"), (std::vector<std::string>{"1"}));
  EXPECT_FALSE(reader->Refresh()) << "nothing changed";
  {
    std::lock_guard lock(writer->Mutex());
    RunSql(*writer, st, "INSERT INTO Loop VALUES ('2')");
    writer->Journal(st, 1);
    // A change of a transaction is not durable until its commit: the reader does not see it.
    RunSql(*writer, st, "INSERT INTO Loop VALUES ('uncommitted')");
    writer->JoinTransaction(this);
  }
  EXPECT_TRUE(reader->Refresh());
  EXPECT_EQ(Column(*reader, "Loop"), (std::vector<std::string>{"1", "2"}));
  {
    std::lock_guard lock(writer->Mutex());
    writer->RollbackTransaction(this);
    RunSql(*writer, st, "INSERT INTO Loop VALUES ('3')");
    writer->JoinTransaction(this);
    writer->CommitTransaction(this);  // saved into the file: the journal goes
  }
  EXPECT_FALSE(std::filesystem::exists(m_journal));
  EXPECT_TRUE(reader->Refresh());
  EXPECT_EQ(Column(*reader, "Loop"), (std::vector<std::string>{"1", "2", "3"}));
}

TEST_F(JournalTest, ARollbackReturnsToTheLastCommitWhileAnOpenCursorReadsOn) {
  auto wb = jet::OpenWorkbook::Open(m_path);
  std::lock_guard lock(wb->Mutex());
  sql::PreparedStatement st;
  const int owner = 0;
  RunSql(*wb, st, "CREATE TABLE Kept (`N` TEXT)");
  RunSql(*wb, st, "INSERT INTO Kept VALUES ('committed')");
  wb->JoinTransaction(&owner);
  wb->CommitTransaction(&owner);
  EXPECT_FALSE(wb->InTransaction(&owner));

  RunSql(*wb, st, "INSERT INTO Kept VALUES ('discarded')");
  wb->JoinTransaction(&owner);
  RunSql(*wb, st, "CREATE TABLE Gone (`N` TEXT)");
  wb->JoinTransaction(&owner);
  EXPECT_TRUE(wb->InTransaction(&owner));
  EXPECT_FALSE(wb->InTransaction(nullptr));
  std::unique_ptr<sql::RowCursor> cursor;
  sql::SqlError error;
  ASSERT_TRUE(wb->Executor().OpenCursor("SELECT * FROM Kept", cursor, error)) << error.message;
  const std::shared_ptr<const void> model = wb->KeepModel();

  wb->RollbackTransaction(&owner);
  EXPECT_FALSE(wb->InTransaction(&owner));
  EXPECT_EQ(Column(*wb, "Kept"), (std::vector<std::string>{"committed"}));
  EXPECT_THAT(Column(*wb, "Gone").at(0), HasSubstr("error"));
  // The cursor reads the model it was opened on, kept alive beside the new one.
  std::vector<std::string> seen;
  while (cursor->Next()) seen.push_back(cursor->Text(0));
  EXPECT_EQ(seen, (std::vector<std::string>{"committed", "discarded"}));
  // Another owner's rollback, and one without a transaction, change nothing.
  RunSql(*wb, st, "INSERT INTO Kept VALUES ('second')");
  wb->JoinTransaction(&owner);
  const int other = 0;
  wb->RollbackTransaction(&other);
  wb->RollbackTransaction(nullptr);
  EXPECT_EQ(Column(*wb, "Kept"), (std::vector<std::string>{"committed", "second"}));
}

}  // namespace
