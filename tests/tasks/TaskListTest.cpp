// The task list's operations and the task record's codes and texts.
#include <gtest/gtest.h>

#include "tasks/TaskList.h"

using namespace transita;

namespace {

// Only the table name varies between the records; it lands in sourceObject, which Order reads
// back.
std::shared_ptr<TaskRecord> Task(const std::string& table) {
  return MakeTask(TaskKind::ConvertTable, "SQL Server", "EXCEL", "sales", table, "book");
}

// Joins the names with no separator, so a result such as "acbd" is unambiguous only while each
// task has a one-letter name.
std::string Order(const TaskList& list) {
  std::string out;
  for (const auto& t : list.Snapshot()) out += t->sourceObject;
  return out;
}

}  // namespace

TEST(TaskList, OperationsTable) {
  enum class Op { Up, Down, Remove };
  // Positions count from 0: Up at 2 swaps c with b and gives "acbd", the same order as Down at 1.
  // A move past either end, or a position outside the four tasks, must return false and leave
  // "abcd".
  struct Case {
    Op op;
    size_t position;
    bool changed;
    const char* order;
  } cases[] = {
      {Op::Up, 0, false, "abcd"},   {Op::Up, 2, true, "acbd"},    {Op::Up, 9, false, "abcd"},
      {Op::Down, 3, false, "abcd"}, {Op::Down, 1, true, "acbd"},  {Op::Down, 9, false, "abcd"},
      {Op::Remove, 0, true, "bcd"}, {Op::Remove, 3, true, "abc"}, {Op::Remove, 4, false, "abcd"},
  };
  for (const auto& c : cases) {
    // A fresh list for each case, so that no case starts from the order an earlier one left.
    TaskList list;
    for (const char* t : {"a", "b", "c", "d"}) list.Append(Task(t));
    bool changed = c.op == Op::Up     ? list.MoveUp(c.position)
                   : c.op == Op::Down ? list.MoveDown(c.position)
                                      : list.Remove(c.position);
    EXPECT_EQ(changed, c.changed) << static_cast<int>(c.op) << " " << c.position;
    EXPECT_EQ(Order(list), c.order) << static_cast<int>(c.op) << " " << c.position;
  }
}

TEST(TaskList, MovedTaskKeepsItsFieldsAndRemovedRecordOutlivesTheList) {
  TaskList list;
  list.Append(Task("a"));
  list.Append(Task("b"));
  auto b = list.At(1);
  b->id = 42;
  b->progress = 60;
  ASSERT_TRUE(list.MoveUp(1));
  // Comparing addresses shows that the move reorders pointers and does not copy the record, so a
  // holder of b still sees the listed task.
  EXPECT_EQ(list.At(0).get(), b.get());
  EXPECT_EQ(list.At(0)->id.load(), 42u);
  EXPECT_EQ(list.At(0)->progress.load(), 60);

  // A weak pointer does not keep the record alive: after Clear, b is its last owner, and the reset
  // of b must free it.
  std::weak_ptr<TaskRecord> held = b;
  list.Clear();
  EXPECT_TRUE(list.Empty());
  EXPECT_FALSE(held.expired());  // whoever holds it (the runner) keeps it
  b.reset();
  EXPECT_TRUE(held.expired());
  list.Append(Task("z"));
  EXPECT_EQ(list.IndexOf(list.At(0).get()), 0);
}

TEST(TaskRecord, CodesAndNewTask) {
  struct Case {
    TaskKind kind;
    uint32_t value;
    const char* category;
  } cases[] = {
      {TaskKind::CloneDatabase, 0x101, "MIGRATION"}, {TaskKind::ConvertDatabase, 0x102, "MIGRATION"},
      {TaskKind::ConvertTables, 0x103, "MIGRATION"}, {TaskKind::ConvertViews, 0x104, "MIGRATION"},
      {TaskKind::ConvertTable, 0x105, "MIGRATION"},  {TaskKind::ConvertView, 0x106, "MIGRATION"},
      {TaskKind::BackupDatabase, 0x201, "BACKUP"},   {TaskKind::BackupObject, 0x202, "BACKUP"},
      {TaskKind::RestoreBackup, 0x301, "RESTORE"},
  };
  for (const auto& c : cases) {
    // Each value is its category's base plus a small number: 0x105 is 256 + 5, 0x202 is 512 + 2.
    EXPECT_EQ(static_cast<uint32_t>(c.kind), c.value);
    EXPECT_EQ(CategoryText(CategoryOf(c.kind)), c.category);
  }
  EXPECT_EQ(static_cast<uint32_t>(TaskCategory::Migration), 256u);
  EXPECT_EQ(static_cast<uint32_t>(TaskCategory::Backup), 512u);

  auto t = Task("orders");
  EXPECT_EQ(t->state.load(), 0);
  EXPECT_EQ(t->StateText(), "Waiting");
  EXPECT_EQ(t->progress.load(), 0);
  // A new task's id comes from the clock in seconds; the tolerance of 2 allows for a tick between
  // creation and this check.
  EXPECT_NEAR(static_cast<double>(t->id.load()), static_cast<double>(TaskClockSeconds()), 2.0);
}

TEST(TaskRecord, LongNamesAreCutOnACharacterBoundary) {
  EXPECT_EQ(FitName(std::string(300, 'x')).size(), 255u);
  // 254 ASCII bytes then a two-byte character: the character would straddle the cut.
  std::string name = std::string(254, 'x') + "\xC3\xA9" + "tail";
  // 254 + 2 is 256 bytes, one over the limit of 255, so the whole character goes rather than
  // leaving its first byte alone.
  EXPECT_EQ(FitName(name), std::string(254, 'x'));
  EXPECT_EQ(FitName("short"), "short");
}
