// Scripted answers for tests.
#include "port/ScriptedPrompter.h"

namespace transita {

// Answers are used first in, first out, by message boxes only; pickers have their own queue.
void ScriptedPrompter::QueueAnswer(PromptAnswer answer) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_answers.push_back(answer);
}

void ScriptedPrompter::QueuePath(std::optional<std::string> path) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_paths.push_back(std::move(path));
}

PromptAnswer ScriptedPrompter::MessageBox(const std::string& text, PromptButtons buttons, PromptIcon icon,
                                          const std::string& caption) {
  // One lock covers both recording and taking the answer, so with several threads asking, the
  // order of the records matches the order in which answers were used.
  std::lock_guard<std::mutex> lock(m_mutex);
  PromptRecord record;
  record.kind = PromptRecord::Kind::MessageBox;
  record.text = text;
  record.caption = caption;
  record.buttons = buttons;
  record.icon = icon;
  m_records.push_back(std::move(record));
  // A queued answer is returned without checking it against `buttons`: a queued Cancel comes back
  // even from a lone Ok box.
  if (!m_answers.empty()) {
    PromptAnswer a = m_answers.front();
    m_answers.pop_front();
    return a;
  }
  switch (buttons) {
    case PromptButtons::YesNo:
    case PromptButtons::YesNoCancel:
      return PromptAnswer::Yes;
    case PromptButtons::RetryCancel:
      return PromptAnswer::Retry;
    // Covers Ok and OkCancel, whose first button is Ok in both cases.
    default:
      return PromptAnswer::Ok;
  }
}

// Save, open and folder pickers all draw from this one queue, so paths must be queued in the order
// the pickers will be called. The pickers build their record without the lock, which is taken
// here; std::mutex is not recursive, so they must not hold it already.
std::optional<std::string> ScriptedPrompter::NextPath(PromptRecord record) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_records.push_back(std::move(record));
  // An empty queue and a queued nullopt look the same to the caller; only the latter uses up an
  // entry.
  if (m_paths.empty()) return std::nullopt;
  auto p = m_paths.front();
  m_paths.pop_front();
  return p;
}

std::optional<std::string> ScriptedPrompter::SaveFileName(const FileDialogRequest& request) {
  PromptRecord r;
  r.kind = PromptRecord::Kind::SaveFile;
  r.text = request.title;
  r.file = request;
  return NextPath(std::move(r));
}

std::optional<std::string> ScriptedPrompter::OpenFileName(const FileDialogRequest& request) {
  PromptRecord r;
  r.kind = PromptRecord::Kind::OpenFile;
  r.text = request.title;
  r.file = request;
  return NextPath(std::move(r));
}

// There is no request to copy here, so the record's file part gets just title and start folder;
// its file name, filters and extension stay empty.
std::optional<std::string> ScriptedPrompter::BrowseFolder(const std::string& title, const std::string& startFolder) {
  PromptRecord r;
  r.kind = PromptRecord::Kind::Folder;
  r.text = title;
  r.file.title = title;
  r.file.directory = startFolder;
  return NextPath(std::move(r));
}

// Returns a copy because a reference would be read after the lock is gone, while another prompt
// may be growing the vector.
std::vector<PromptRecord> ScriptedPrompter::Records() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_records;
}

std::vector<std::string> ScriptedPrompter::MessageTexts() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  std::vector<std::string> texts;
  for (const auto& r : m_records)
    if (r.kind == PromptRecord::Kind::MessageBox) texts.push_back(r.text);
  return texts;
}

// Drops unused answers and paths along with the records, so queue the next script after this call,
// not before.
void ScriptedPrompter::Clear() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_records.clear();
  m_answers.clear();
  m_paths.clear();
}

}  // namespace transita
