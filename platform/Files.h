// File handles that close themselves and the one atomic file write every layer uses (settings
// files, the key file, workbooks). Thread: any; one handle object is not for concurrent use.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace transita {

// Owns a file descriptor and closes it when it goes out of scope (RAII, movable).
class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) : m_fd(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : m_fd(other.Release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { Reset(); }

  int Get() const { return m_fd; }
  bool Valid() const { return m_fd >= 0; }
  // Gives the descriptor up without closing it.
  int Release();
  // Closes the descriptor held (if any) and holds `fd`.
  void Reset(int fd = -1);

 private:
  int m_fd;
};

// Owns a FILE and closes it when it goes out of scope (RAII, movable).
class UniqueFile {
 public:
  explicit UniqueFile(std::FILE* file = nullptr) : m_file(file) {}
  // std::fopen(path, mode); empty when it cannot be opened (errno says why).
  static UniqueFile Open(const std::string& path, const char* mode);
  // Creates or empties `path` for writing, readable and writable by the user only (mode 0600,
  // an existing file too): for files that hold rows of data. Empty on failure (errno says why).
  static UniqueFile CreatePrivate(const std::string& path);
  UniqueFile(UniqueFile&& other) noexcept;
  UniqueFile& operator=(UniqueFile&& other) noexcept;
  UniqueFile(const UniqueFile&) = delete;
  UniqueFile& operator=(const UniqueFile&) = delete;
  ~UniqueFile();

  std::FILE* Get() const { return m_file; }
  explicit operator bool() const { return m_file != nullptr; }
  // Closes the file now; true when everything written reached the file (false when empty).
  bool Close();

 private:
  std::FILE* m_file;
};

// The folder of a path ("." for a bare name, "/" at the root) and its last component.
std::string FolderOfPath(const std::string& path);
std::string NameInPath(const std::string& path);

// The file a write is about: a symbolic link is followed to its target (so the link stays a
// link), and the folder is made canonical, so "a.xls", "./a.xls" and "/abs/a.xls" name one file.
// A link whose target does not exist yet resolves to that target too (a save creates it there).
std::string ResolveLinkedPath(const std::string& path);

// Why the user may not replace the file at `path` (a link: its target); empty when the user
// may, or when there is no file there yet. A file counts as the user's to replace only when it
// is a regular file that belongs to the effective user, has the owner's write bit, lies on a
// file system mounted for writing and the system grants write access. The owner and mode rule
// is applied explicitly because the system lets root write anything: root too leaves a 0444
// workbook, or one of another user (whose owner a replace would change), as it is.
// Texts: "it is not a regular file", "it is read-only (mode 0444)", "it belongs to another
// user (uid 1001)", "it is on a read-only file system", "it is not writable: <reason>".
std::string WhyNotReplaceable(const std::string& path);

// Opens `path` for reading without ever blocking on it: what is not a regular file (a FIFO, a
// device, a folder) is refused before it is opened, and checked again on the open descriptor.
// A symbolic link is followed. Empty on failure, with `error` set to the reason ("not a
// regular file" or the system's text).
UniqueFd OpenRegularFileForReading(const std::string& path, std::string& error);

// Removes the temporary files a save of `path` (WriteFileAtomically) left behind when its
// process died: regular files of the user in its folder named as such temporaries of this
// very file, last changed before `beforeNs` (nanoseconds since 1970). Call it only while
// holding the file's writer lock, so that no save of ours is under way. Returns how many were
// removed; every other file is left alone.
size_t RemoveStaleTemporaryFiles(const std::string& path, int64_t beforeNs);

// A file written as a stream and put in place in one step: the bytes go to a new temporary
// file in the same folder (created exclusively, mode 0600, so no link is followed), and Commit
// flushes it to disk, renames it over `path` and flushes the folder. A symbolic link at `path`
// is replaced by the file, never written through. Dropped without a Commit, the temporary file
// is removed and `path` is as it was: a kill leaves the old file or the new one, whole.
// Thread: one object, one thread.
class AtomicFileStream {
 public:
  AtomicFileStream() = default;
  // Empty (false) when the temporary file cannot be made; errno says why.
  static AtomicFileStream Create(const std::string& path);
  AtomicFileStream(AtomicFileStream&& other) noexcept;
  AtomicFileStream& operator=(AtomicFileStream&& other) noexcept;
  AtomicFileStream(const AtomicFileStream&) = delete;
  AtomicFileStream& operator=(const AtomicFileStream&) = delete;
  ~AtomicFileStream();

  std::FILE* Get() const { return m_file; }
  explicit operator bool() const { return m_file != nullptr; }
  // Puts the file in place; false with errno set when a write, the flush or the rename failed
  // (the temporary file is then gone and `path` untouched).
  bool Commit();

 private:
  void Discard();
  std::string m_path;
  std::string m_temp;
  std::FILE* m_file = nullptr;
};

// Flushes a folder's entries to disk (after a rename into it); false with errno set.
bool FlushFolder(const std::string& folder);

// Puts the folder `staged` (complete, flushed) in the place of `folder`: exchanged with an
// existing `folder` in one step (the old one is then at `staged`, for the caller to remove),
// or renamed there when there is none. Then the parent folder is flushed. False with errno set;
// `folder` is then as it was.
bool ReplaceFolder(const std::string& staged, const std::string& folder);

// The system calls the file layer's writes go through. A test installs a table to make a write,
// a flush or a rename fail (or a write come up short); an entry left null is the system's own.
// Unset (the default) nothing but a pointer check is added to a write.
struct FileSystemCalls {
  long (*write)(int fd, const void* data, size_t size) = nullptr;                   // as ::write
  int (*fsync)(int fd) = nullptr;                                                   // as ::fsync
  int (*rename)(const char* from, const char* to) = nullptr;                        // as ::rename
  long (*pwrite)(int fd, const void* data, size_t size, int64_t offset) = nullptr;  // as ::pwrite
};
// Installs `calls` (nullptr: the system's) for every thread; the table must outlive its use.
void SetFileSystemCalls(const FileSystemCalls* calls);

// What WriteFileAtomically could not do; empty (false) when it did everything.
struct FileWriteError {
  std::string step;    // "cannot write", "cannot replace", ... as a message starts
  std::string path;    // the file or folder that step was about
  int code = 0;        // errno
  std::string reason;  // the reason where no errno tells it (a read-only file); else empty

  explicit operator bool() const { return !step.empty(); }
  // "<step> '<path>': <reason, or the system's text for code>".
  std::string Message() const;
};

enum class IfFileExists {
  Replace,  // the new contents replace the file; a replaced file keeps its mode and group
  Keep,     // an existing file is kept: the write fails with code EEXIST
};

struct AtomicWriteOptions {
  IfFileExists ifExists = IfFileExists::Replace;
  // The new file's mode; -1: the replaced file's mode, or 0666 less the umask for a new file.
  int mode = -1;
};

// Writes a file atomically: a temporary file in the same folder is written, flushed to disk,
// renamed over the file (linked into place with IfFileExists::Keep), and then the folder is
// flushed, so after a crash the file is either the old or the new one, whole. A path that is
// a symbolic link writes the file it points to. A file the user may not replace
// (WhyNotReplaceable) is refused ("cannot replace") before anything is written. On a failure
// before the file is in place the old file is untouched and the temporary file removed; a
// failure to flush the folder comes after the file is in place (only its durability is in doubt).
FileWriteError WriteFileAtomically(const std::string& path, std::span<const std::span<const uint8_t>> pieces,
                                   const AtomicWriteOptions& options = {});
FileWriteError WriteFileAtomically(const std::string& path, std::string_view contents,
                                   const AtomicWriteOptions& options = {});

// The temporary file a WriteFileAtomically writer fills: bytes one after another from its
// start, and bytes at an offset (a field known only later). Each returns false with errno set
// when the system refused.
class AtomicFileOutput {
 public:
  AtomicFileOutput(int fd, const std::string& path) : m_fd(fd), m_path(path) {}
  bool Write(std::span<const uint8_t> bytes);
  bool WriteAt(uint64_t offset, std::span<const uint8_t> bytes);
  uint64_t Size() const { return m_size; }  // the bytes Write has written
  const std::string& Path() const { return m_path; }

 private:
  int m_fd;
  const std::string& m_path;
  uint64_t m_size = 0;
};
// The same with a writer that fills the temporary file as the contents are made: `write`
// returns false (errno set) when a write failed, or throws (the temporary file goes then too).
FileWriteError WriteFileAtomically(const std::string& path, const std::function<bool(AtomicFileOutput&)>& write,
                                   const AtomicWriteOptions& options = {});

}  // namespace transita
