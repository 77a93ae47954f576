// A Prompter for tests and batch runs: answers come from queues, every prompt is recorded.
// Thread: any (internally locked).
#pragma once

#include <deque>
#include <mutex>

#include "port/Prompter.h"

namespace transita {

class ScriptedPrompter : public Prompter {
 public:
  // Queues the answer for the next message box. With the queue empty a box is answered with
  // its first button (Ok, Yes or Retry).
  void QueueAnswer(PromptAnswer answer);
  // Queues the result of the next file or folder picker (nothing = cancelled). With the queue
  // empty a picker is cancelled.
  void QueuePath(std::optional<std::string> path);

  PromptAnswer MessageBox(const std::string& text, PromptButtons buttons, PromptIcon icon,
                          const std::string& caption) override;
  std::optional<std::string> SaveFileName(const FileDialogRequest& request) override;
  std::optional<std::string> OpenFileName(const FileDialogRequest& request) override;
  std::optional<std::string> BrowseFolder(const std::string& title, const std::string& startFolder) override;

  // A copy of everything asked so far, in order.
  std::vector<PromptRecord> Records() const;
  // The texts of the message boxes asked so far, in order.
  std::vector<std::string> MessageTexts() const;
  void Clear();

 private:
  std::optional<std::string> NextPath(PromptRecord record);

  mutable std::mutex m_mutex;
  std::deque<PromptAnswer> m_answers;
  std::deque<std::optional<std::string>> m_paths;
  std::vector<PromptRecord> m_records;
};

}  // namespace transita
