// Workbook file I/O on POSIX: whole-file reads, atomic saves (temporary file, fsync, rename,
// folder fsync) and the writer lock (an open-file-description lock on a sidecar file).
#include "xls/FileIo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "xls/Error.h"

namespace xls {
namespace {

std::string Reason(int err) { return std::strerror(err); }

[[noreturn]] void IoError(const std::string& what, const std::string& path, int err) {
  throw Error(ErrorCode::Io, what + " '" + path + "': " + Reason(err));
}

// Closes a descriptor when it goes out of scope.
class Fd {
 public:
  explicit Fd(int fd = -1) : m_fd(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { Reset(); }
  int Get() const { return m_fd; }
  int Release() { return std::exchange(m_fd, -1); }
  void Reset() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
  }

 private:
  int m_fd;
};

std::string DirName(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file a save or lock is about: a symbolic link is followed to its target, so the link
// stays a link and two paths to one workbook share one lock.
std::string ResolvedPath(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    char buffer[PATH_MAX];
    if (::realpath(path.c_str(), buffer)) return buffer;
  }
  // Canonical folder, same name: "a.xls", "./a.xls" and "/abs/a.xls" name one file.
  char buffer[PATH_MAX];
  if (::realpath(DirName(path).c_str(), buffer)) {
    std::string dir = buffer;
    return (dir == "/" ? "" : dir) + "/" + BaseName(path);
  }
  return path;
}

void WriteAll(int fd, const uint8_t* data, size_t size, const std::string& path) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      IoError("cannot write", path, errno);
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
}

}  // namespace

std::vector<uint8_t> ReadFileBytes(const std::string& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.Get() < 0) IoError("cannot open", path, errno);
  struct stat st {};
  if (::fstat(fd.Get(), &st) != 0) IoError("cannot read", path, errno);
  if (!S_ISREG(st.st_mode)) {
    throw Error(ErrorCode::Io, "cannot read '" + path + "': not a regular file");
  }
  std::vector<uint8_t> bytes(static_cast<size_t>(st.st_size));
  size_t done = 0;
  for (;;) {
    if (done == bytes.size()) bytes.resize(bytes.size() + 65536);  // the file grew
    const ssize_t n = ::read(fd.Get(), bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      IoError("cannot read", path, errno);
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  bytes.resize(done);
  return bytes;
}

void SaveFileAtomically(const std::string& path, std::span<const uint8_t> bytes) {
  const std::span<const uint8_t> pieces[] = {bytes};
  SaveFileAtomically(path, pieces);
}

void SaveFileAtomically(const std::string& requestedPath, std::span<const std::span<const uint8_t>> pieces) {
  const std::string path = ResolvedPath(requestedPath);
  const std::string dir = DirName(path);
  std::string temp = dir + "/." + BaseName(path) + ".tmp-XXXXXX";
  Fd fd(::mkstemp(temp.data()));
  if (fd.Get() < 0) IoError("cannot create a temporary file in", dir, errno);
  bool renamed = false;
  struct TempGuard {
    const std::string& name;
    const bool& done;
    ~TempGuard() {
      if (!done) ::unlink(name.c_str());
    }
  } guard{temp, renamed};

  // Keep the mode of the file being replaced; a new file gets 0666 less the umask.
  mode_t mode;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    mode = st.st_mode & 07777;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  if (::fchmod(fd.Get(), mode) != 0) IoError("cannot set the mode of", temp, errno);
  for (std::span<const uint8_t> piece : pieces) WriteAll(fd.Get(), piece.data(), piece.size(), temp);
  if (::fsync(fd.Get()) != 0) IoError("cannot flush", temp, errno);
  if (::close(fd.Release()) != 0) IoError("cannot close", temp, errno);
  if (::rename(temp.c_str(), path.c_str()) != 0) IoError("cannot replace", path, errno);
  renamed = true;
  Fd dirFd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dirFd.Get() < 0 || ::fsync(dirFd.Get()) != 0) {
    // The new file is in place; only its durability across a power cut is in doubt.
    IoError("cannot flush the folder", dir, errno);
  }
}

WriterLock WriterLock::Acquire(const std::string& workbookPath) {
  const std::string path = ResolvedPath(workbookPath);
  const std::string lockPath = DirName(path) + "/." + BaseName(path) + ".lock";
  // A lock file removed by its last holder between our open and our lock is stale: retry on
  // the file now at that path.
  for (int attempt = 0; attempt < 100; ++attempt) {
    Fd fd(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666));
    if (fd.Get() < 0) IoError("cannot create the lock file", lockPath, errno);
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 0;
    if (::fcntl(fd.Get(), F_OFD_SETLK, &fl) != 0) {
      if (errno == EAGAIN || errno == EACCES) {
        throw Error(ErrorCode::Locked,
                    "the workbook '" + workbookPath + "' is in use by another writer (lock file '" + lockPath + "')");
      }
      IoError("cannot lock", lockPath, errno);
    }
    struct stat held {
    }, current{};
    if (::fstat(fd.Get(), &held) != 0) IoError("cannot lock", lockPath, errno);
    if (::stat(lockPath.c_str(), &current) != 0 || held.st_ino != current.st_ino || held.st_dev != current.st_dev) {
      continue;
    }
    WriterLock lock;
    lock.m_fd = fd.Release();
    lock.m_lockPath = lockPath;
    lock.m_ownerPid = static_cast<int>(::getpid());
    return lock;
  }
  throw Error(ErrorCode::Locked, "the workbook '" + workbookPath + "' could not be locked: its lock file '" + lockPath +
                                     "' keeps changing");
}

WriterLock::WriterLock(WriterLock&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_ownerPid(other.m_ownerPid), m_lockPath(std::move(other.m_lockPath)) {}

WriterLock& WriterLock::operator=(WriterLock&& other) noexcept {
  if (this != &other) {
    Release();
    m_fd = std::exchange(other.m_fd, -1);
    m_ownerPid = other.m_ownerPid;
    m_lockPath = std::move(other.m_lockPath);
  }
  return *this;
}

WriterLock::~WriterLock() { Release(); }

void WriterLock::Release() {
  if (m_fd < 0) return;
  // Removed while still held, so no other writer can be holding it; one that opened the old
  // file meanwhile sees it is gone and retries.
  if (m_ownerPid == static_cast<int>(::getpid())) ::unlink(m_lockPath.c_str());
  ::close(m_fd);
  m_fd = -1;
}

}  // namespace xls
