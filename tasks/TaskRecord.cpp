// Task codes, texts and construction.
#include "tasks/TaskRecord.h"

#include <chrono>

namespace transita {

// Builds task records and guards their state text and table outcomes with one mutex, handing out
// copies. MakeTask derives the category from the kind's code, cuts each name to the limit and
// stamps the id. It needs no lock, as nobody else holds the record until it is returned.
std::string CategoryText(TaskCategory category) {
  switch (category) {
    case TaskCategory::Migration:
      return "MIGRATION";
    case TaskCategory::Backup:
      return "BACKUP";
    case TaskCategory::Restore:
      return "RESTORE";
  }
  return std::string();
}

TaskCategory CategoryOf(TaskKind kind) {
  // The third hex digit from the right picks the group: 0x202 & 0xF00 gives 0x200, Backup. A digit
  // other than 2 or 3 gives Migration.
  switch (static_cast<uint32_t>(kind) & 0xF00) {
    case 0x200:
      return TaskCategory::Backup;
    case 0x300:
      return TaskCategory::Restore;
    default:
      return TaskCategory::Migration;
  }
}

std::string FitName(const std::string& name) {
  if (name.size() <= kMaxTaskName) return name;
  // name[end] is the first byte dropped. If a two-byte character fills bytes 254 and 255, byte 255
  // is a continuation byte, so end falls to 254 and the whole character goes.
  size_t end = kMaxTaskName;
  // Step back over continuation bytes so the cut lands on a character boundary.
  while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
  return name.substr(0, end);
}

uint32_t TaskClockSeconds() {
  using namespace std::chrono;
  // Fractions of a second are dropped, so tasks made within the same second get equal ids.
  return static_cast<uint32_t>(duration_cast<seconds>(system_clock::now().time_since_epoch()).count());
}

std::string TaskRecord::StateText() const {
  std::lock_guard<std::mutex> lock(m_textMutex);
  return m_stateText;
}

void TaskRecord::SetStateText(const std::string& text) {
  std::lock_guard<std::mutex> lock(m_textMutex);
  m_stateText = text;
}

void TaskRecord::AddTableOutcome(TableOutcome outcome) {
  std::lock_guard<std::mutex> lock(m_textMutex);
  m_tables.push_back(std::move(outcome));
}

std::vector<TableOutcome> TaskRecord::TableOutcomes() const {
  std::lock_guard<std::mutex> lock(m_textMutex);
  return m_tables;
}

std::shared_ptr<TaskRecord> MakeTask(TaskKind kind, const std::string& sourceDbms, const std::string& targetDbms,
                                     const std::string& sourceDatabase, const std::string& sourceObject,
                                     const std::string& targetDatabase, const std::string& targetObject,
                                     const std::string& objectMarker) {
  auto task = std::make_shared<TaskRecord>();
  task->kind = kind;
  task->category = CategoryOf(kind);
  task->sourceDbms = FitName(sourceDbms);
  task->targetDbms = FitName(targetDbms);
  task->sourceDatabase = FitName(sourceDatabase);
  task->sourceObject = FitName(sourceObject);
  task->targetDatabase = FitName(targetDatabase);
  task->targetObject = FitName(targetObject);
  task->objectMarker = FitName(objectMarker);
  task->id = TaskClockSeconds();
  return task;
}

}  // namespace transita
