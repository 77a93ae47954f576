// Workbook file I/O: reading a whole file, saving atomically, and the advisory writer lock that
// keeps a second writer (another session, thread or process) away from a workbook.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace xls {

// The whole file. Throws Error(Io) naming the path and the system's reason; what is not a
// regular file (a FIFO, a device, a folder) is refused before it is opened, never waited on.
std::vector<uint8_t> ReadFileBytes(const std::string& path);

// A file's bytes mapped into memory for reading, without a copy: a large workbook is read
// where the system keeps it (no fresh buffer to clear and fill). When another program cuts the
// file short while it is mapped, reading the bytes it lost gives zeros instead of ending the
// process (SIGBUS), and Changed() tells: the caller then says the file changed while it was
// read rather than trusting what it saw. Movable; one object is not for concurrent use, several
// may live at once in any threads.
class MappedFile {
 public:
  MappedFile() = default;
  // Error(Io) naming the path and the reason when it cannot be opened; what is not a regular
  // file is refused, never waited on. An empty file gives empty bytes. std::nullopt when the
  // file cannot be mapped (its file system does not allow it, too many are mapped at once):
  // read it into memory instead.
  static std::optional<MappedFile> Open(const std::string& path);
  MappedFile(MappedFile&& other) noexcept;
  MappedFile& operator=(MappedFile&& other) noexcept;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile();

  std::span<const uint8_t> Bytes() const { return {m_data, m_size}; }
  // The file grew shorter while mapped, so some bytes read as zero. Ask before Release().
  bool Changed() const;
  void Release();  // idempotent

 private:
  const uint8_t* m_data = nullptr;
  size_t m_size = 0;
  size_t m_mapped = 0;  // bytes of the mapping, whole pages
  int m_slot = -1;      // where the fault handler finds the mapping
};

// Atomic save: temporary file in the same folder, written, fsync'd, renamed over the old one,
// folder fsync'd; on any failure the old file is untouched and the temp removed. Error(Io).
// A new file gets mode 0666 less the umask; a replaced file keeps its mode and group. A path
// that is a symbolic link saves over the file the link points to, and the link stays. A file
// the user may not replace (transita::WhyNotReplaceable: read-only, another user's, not a
// regular file) is refused and left as it is.
void SaveFileAtomically(const std::string& path, std::span<const uint8_t> bytes);
// The same for a file given as pieces written one after another (no copy joins them).
void SaveFileAtomically(const std::string& path, std::span<const std::span<const uint8_t>> pieces);

// An advisory writer lock for one workbook path, held while the object lives (RAII, movable).
// It keeps out another writer in this process (another session or thread) and in other
// processes, and survives the atomic rename of the workbook: it is an open-file-description
// lock (F_OFD_SETLK) on a sidecar file ".<name>.lock" in the workbook's folder, which is
// removed again when the lock is released. Acquiring it removes the temporary files that saves
// of this workbook left when their process died (transita::RemoveStaleTemporaryFiles). Any
// thread may acquire or release a lock; one
// WriterLock object is not for concurrent use.
class WriterLock {
 public:
  WriterLock() = default;  // holds nothing
  // Throws Error(Locked) naming the workbook when another writer holds it, Error(Io) when the
  // lock file cannot be created (e.g. the folder is missing or not writable).
  static WriterLock Acquire(const std::string& workbookPath);

  WriterLock(WriterLock&& other) noexcept;
  WriterLock& operator=(WriterLock&& other) noexcept;
  WriterLock(const WriterLock&) = delete;
  WriterLock& operator=(const WriterLock&) = delete;
  ~WriterLock();

  bool Held() const { return m_fd >= 0; }
  void Release();  // idempotent
  // The process that held the lock before and ended without letting it go (killed): its lock
  // file was left behind, and this lock took it over. 0 when the lock file was free.
  int TookOverFrom() const { return m_staleOwner; }
  const std::string& LockFilePath() const { return m_lockPath; }

  // Removes the lock files this process holds now, for an exit that runs no destructors (the
  // second Ctrl-C): async-signal-safe.
  static void RemoveHeldLockFilesNow() noexcept;

 private:
  int m_fd = -1;
  int m_slot = -1;  // in the table RemoveHeldLockFilesNow reads
  int m_staleOwner = 0;
  int m_ownerPid = 0;  // a forked child that inherited the object never removes the file
  std::string m_lockPath;
};

}  // namespace xls
