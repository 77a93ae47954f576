// Every question, message box and file or folder picker of the program goes through a
// Prompter: the window layer shows Qt dialogs, tests queue answers and read what was asked.
// Thread: a Prompter may be called from the UI thread and from the task runner; the Qt one
// carries a call from the runner over to the UI thread and waits for the answer there.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace transita {

enum class PromptButtons { Ok, OkCancel, YesNo, YesNoCancel, RetryCancel };
enum class PromptIcon { None, Information, Warning, Error, Question };
enum class PromptAnswer { Ok, Cancel, Yes, No, Retry };

// A file picker's request: title, the folder to start in, a proposed file name, and filters as
// pairs of a description and a pattern list ("Excel File", "*.xls").
struct FileDialogRequest {
  std::string title;
  std::string directory;
  std::string fileName;
  std::vector<std::pair<std::string, std::string>> filters;
  std::string defaultExtension;
};

// What was asked, as the scripted prompter records it.
struct PromptRecord {
  enum class Kind { MessageBox, SaveFile, OpenFile, Folder } kind = Kind::MessageBox;
  std::string text;     // message text, or the picker's title
  std::string caption;  // message box caption
  PromptButtons buttons = PromptButtons::Ok;
  PromptIcon icon = PromptIcon::None;
  FileDialogRequest file;  // for the pickers (the folder browser: its title and start folder)
};

class Prompter {
 public:
  virtual ~Prompter() = default;

  // Shows a message box and returns the button pressed. Closing the box counts as Cancel
  // (or No for Yes/No, Ok for a lone Ok).
  virtual PromptAnswer MessageBox(const std::string& text, PromptButtons buttons = PromptButtons::Ok,
                                  PromptIcon icon = PromptIcon::None, const std::string& caption = std::string()) = 0;

  // File pickers: the chosen path, or nothing when the user cancelled.
  virtual std::optional<std::string> SaveFileName(const FileDialogRequest& request) = 0;
  virtual std::optional<std::string> OpenFileName(const FileDialogRequest& request) = 0;

  // Folder browser opened in `startFolder`: the chosen folder, or nothing when the user
  // cancelled.
  virtual std::optional<std::string> BrowseFolder(const std::string& title, const std::string& startFolder) = 0;
};

}  // namespace transita
