// The runner's working record for the task in hand, handed to the task procedures.
// Thread: the runner thread only; it owns its context for its whole life.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "tasks/TaskRecord.h"

namespace transita {

class MigrationController;
class Session;

struct TaskContext {
  // The id the runner stamped on the task in hand (seconds since 1970).
  uint32_t id = 0;
  MigrationController* controller = nullptr;
  // The sides' sessions at the moment the runner was started (empty when not connected).
  // Held weakly: a workbook session keeps its file open and locked, and the procedures
  // reconnect the target (and format its header rows) while the runner lives, so the runner
  // must not keep an old session alive. Procedures take the session they need from the
  // controller's side at the time of use, or lock() these for the moment of one call.
  std::weak_ptr<Session> sourceSession;
  std::weak_ptr<Session> targetSession;
  // Copied from the task in hand.
  std::string sourceObject;
  std::string sourceDatabase;
  std::string targetObject;
  std::string targetDatabase;
  std::string objectMarker;
  // The progress field of the task in hand; procedures write their percent through it.
  std::atomic<int32_t>* progress = nullptr;
  // The task in hand itself: the end-of-task step marks this record.
  std::shared_ptr<TaskRecord> task;
  // Set by the end-of-task step, so the runner knows the procedure finished its task.
  bool ended = false;

  void SetProgress(int32_t percent) {
    if (progress) progress->store(percent);
  }
};

// A task procedure: runs one task on the runner thread and ends with the end-of-task step
// (MigrationController::EndOfTask) carrying its result.
using TaskProcedure = std::function<void(TaskContext&)>;

}  // namespace transita
