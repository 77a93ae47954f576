// The queued unit of migration or backup work (TaskRecord) and its codes. A record is filled by
// the command that queues it, then shared by the task list and, while it runs, by the runner.
// Thread: the name fields are written before the record is appended and only read afterwards
// (any thread); state, id and progress are atomics and the state text is locked, so the
// runner may change them while the UI thread draws them.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace transita {

// Restore (a backup put back into a workbook) is a category of our own beside the two above.
enum class TaskCategory : uint32_t { Migration = 256, Backup = 512, Restore = 768 };

enum class TaskKind : uint32_t {
  CloneDatabase = 0x101,
  ConvertDatabase = 0x102,
  ConvertTables = 0x103,
  ConvertViews = 0x104,
  ConvertTable = 0x105,
  ConvertView = 0x106,
  BackupDatabase = 0x201,
  BackupObject = 0x202,
  RestoreBackup = 0x301,  // a backup folder's tables and rows into a workbook
};

// Values of TaskRecord::state. A task keeps Waiting while the runner works on it (its state
// text then reads "Working"); Working counts as pending like Waiting.
enum class TaskState : int32_t { Waiting = 0, Success = 1, Working = 2, Failure = 3 };

// The object marker of a backup task: the whole database, its tables, or its views (for
// BackupObject: a table or a view). Migration tasks carry an empty marker.
struct ObjectMarker {
  static constexpr const char* kAll = "A";
  static constexpr const char* kTables = "T";
  static constexpr const char* kViews = "V";
};

inline constexpr const char* kStateTextWaiting = "Waiting";
inline constexpr const char* kStateTextWorking = "Working";
inline constexpr const char* kStateTextSuccess = "SUCCESS";
inline constexpr const char* kStateTextFailure = "FAILURE";

// Name fields hold at most this many bytes; longer names are cut (see FitName).
inline constexpr size_t kMaxTaskName = 255;

// "MIGRATION", "BACKUP" or "RESTORE" (empty for an unknown category).
std::string CategoryText(TaskCategory category);

// The category a kind belongs to (0x1xx migration, 0x2xx backup, 0x3xx restore).
TaskCategory CategoryOf(TaskKind kind);

// `name` cut to kMaxTaskName bytes without splitting a UTF-8 character.
std::string FitName(const std::string& name);

// The current time in whole seconds since 1970, the stamp queuing commands and the runner put
// into a task's id.
uint32_t TaskClockSeconds();

// What the row copy of one table did, kept on its task (a task of a whole database holds one
// for each table it copied): rows the target accepted and refused, values cut to a cell's
// limit, whether a stop request cut the copy short (after rowsWritten + rowsRefused rows), and
// the first refusal's or the failure's text (empty when there was none).
struct TableOutcome {
  std::string table;
  uint64_t rowsWritten = 0;
  uint64_t rowsRefused = 0;
  uint64_t valuesCut = 0;
  bool stopped = false;
  bool failed = false;  // the copy ended on an error (the query, a read, a sheet refused)
  std::string firstReason;
};

class TaskRecord {
 public:
  TaskRecord() = default;
  TaskRecord(const TaskRecord&) = delete;
  TaskRecord& operator=(const TaskRecord&) = delete;

  // Codes and names: set by the queuing command before the record is appended.
  TaskCategory category = TaskCategory::Migration;
  TaskKind kind = TaskKind::ConvertTable;
  std::string objectMarker;
  std::string sourceDbms;
  std::string targetDbms;
  std::string sourceObject;
  std::string sourceDatabase;
  std::string targetObject;
  std::string targetDatabase;

  // TaskState as a number; written by the runner, read by the redraw.
  std::atomic<int32_t> state{static_cast<int32_t>(TaskState::Waiting)};
  // Seconds since 1970: the moment of queuing, overwritten by the runner when it starts the
  // task. Shown for information; the runner marks the task it ran by the record itself.
  std::atomic<uint32_t> id{0};
  // Percent, 0 to 100; the procedure writes it through TaskContext::progress.
  std::atomic<int32_t> progress{0};
  // What the row copies of the task did, summed over its tables: rows the target accepted,
  // rows it refused, values cut to a cell's limit. Raised by the runner while the task runs.
  std::atomic<uint64_t> rowsWritten{0};
  std::atomic<uint64_t> rowsRefused{0};
  std::atomic<uint64_t> valuesCut{0};
  // Seconds since 1970 when the end-of-task step marked the task; 0 while it has not ended.
  std::atomic<uint32_t> endedAt{0};

  std::string StateText() const;
  void SetStateText(const std::string& text);

  // The tables' outcomes, in the order their copies ended. Thread: any (locked).
  void AddTableOutcome(TableOutcome outcome);
  std::vector<TableOutcome> TableOutcomes() const;

 private:
  mutable std::mutex m_textMutex;
  std::vector<TableOutcome> m_tables;  // guarded by m_textMutex
  std::string m_stateText = kStateTextWaiting;
};

// A new waiting task of `kind` (category from the kind, id stamped now) with the given names,
// each cut by FitName. Pass empty texts for the fields a kind leaves empty.
std::shared_ptr<TaskRecord> MakeTask(TaskKind kind, const std::string& sourceDbms, const std::string& targetDbms,
                                     const std::string& sourceDatabase, const std::string& sourceObject,
                                     const std::string& targetDatabase, const std::string& targetObject = std::string(),
                                     const std::string& objectMarker = std::string());

}  // namespace transita
