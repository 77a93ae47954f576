// See Files.h.
#include "platform/Files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

namespace transita {
namespace {

// A temporary file of a save is ".<name>" + kTempInfix + six letters or digits (mkstemp).
constexpr std::string_view kTempInfix = ".tmp-";
// WriteFileAtomically and AtomicFileStream::Create build their templates with this many X
// characters, and IsTemporaryFileOf accepts exactly this many in their place, so cleanup keeps
// matching what a save creates.
constexpr size_t kTempUniqueChars = 6;
// Ends the walk in ResolveLinkedPath when links form a circle, such as a to b and back to a.
constexpr int kMaxLinkHops = 40;

// The table is not owned. The release store in SetFileSystemCalls pairs with the acquire loads
// below, so a thread that sees the pointer also sees the entries filled in before it was
// installed.
std::atomic<const FileSystemCalls*> g_calls{nullptr};

// The fallback is chosen per entry: a table that sets only fsync still writes through the system.
long CallWrite(int fd, const void* data, size_t size) {
  const FileSystemCalls* calls = g_calls.load(std::memory_order_acquire);
  return calls && calls->write ? calls->write(fd, data, size) : ::write(fd, data, size);
}

int CallFsync(int fd) {
  const FileSystemCalls* calls = g_calls.load(std::memory_order_acquire);
  return calls && calls->fsync ? calls->fsync(fd) : ::fsync(fd);
}

long CallPwrite(int fd, const void* data, size_t size, int64_t offset) {
  const FileSystemCalls* calls = g_calls.load(std::memory_order_acquire);
  return calls && calls->pwrite ? calls->pwrite(fd, data, size, offset) : ::pwrite(fd, data, size, offset);
}

int CallRename(const char* from, const char* to) {
  const FileSystemCalls* calls = g_calls.load(std::memory_order_acquire);
  return calls && calls->rename ? calls->rename(from, to) : ::rename(from, to);
}

// The code is passed by value, so a caller's errno is captured before its cleanup closes or
// unlinks anything and possibly changes it.
FileWriteError Failed(std::string step, std::string path, int code, std::string reason = std::string()) {
  return FileWriteError{std::move(step), std::move(path), code, std::move(reason)};
}

// A write may take only part of the buffer: if 4 of 10 bytes go out, the pointer moves on by 4 and
// the loop tries the other 6. An empty buffer succeeds without a system call.
bool WriteAll(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    const long n = CallWrite(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {  // nothing written and no error: a full disk that does not say so
      // A zero return sets no errno, yet callers build their message from it, so one is supplied
      // here.
      errno = ENOSPC;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// For "a.xls" the prefix ".a.xls.tmp-" has 11 characters, so only names of exactly 17 can match.
// The length test comes first, which also keeps the substr below in range.
bool IsTemporaryFileOf(std::string_view entry, std::string_view prefix) {
  if (entry.size() != prefix.size() + kTempUniqueChars || entry.substr(0, prefix.size()) != prefix) return false;
  for (char c : entry.substr(prefix.size()))
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  return true;
}

}  // namespace

void SetFileSystemCalls(const FileSystemCalls* calls) { g_calls.store(calls, std::memory_order_release); }

// Release empties the other object before Reset closes the descriptor held here, so one object
// owns the descriptor afterwards.
UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) Reset(other.Release());
  return *this;
}

int UniqueFd::Release() { return std::exchange(m_fd, -1); }

// Do not pass the descriptor already held: it is closed first, and its number would then be stored
// again.
void UniqueFd::Reset(int fd) {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = fd;
}

UniqueFile UniqueFile::Open(const std::string& path, const char* mode) {
  return UniqueFile(std::fopen(path.c_str(), mode));
}

UniqueFile UniqueFile::CreatePrivate(const std::string& path) {
  // O_NOFOLLOW makes the open fail if the last component is a symbolic link, so a link's target is
  // never emptied.
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
  // A file that existed keeps its mode at open: narrow it before anything is written.
  if (!fd.Valid() || ::fchmod(fd.Get(), 0600) != 0) return UniqueFile();
  std::FILE* file = ::fdopen(fd.Get(), "wb");
  // Once fdopen succeeds the FILE owns the descriptor, so it is released here; otherwise both
  // would close it. If fdopen fails, fd still closes it on return.
  if (file) fd.Release();
  return UniqueFile(file);
}

UniqueFile::UniqueFile(UniqueFile&& other) noexcept : m_file(std::exchange(other.m_file, nullptr)) {}

UniqueFile& UniqueFile::operator=(UniqueFile&& other) noexcept {
  if (this != &other) {
    Close();
    m_file = std::exchange(other.m_file, nullptr);
  }
  return *this;
}

UniqueFile::~UniqueFile() { Close(); }

// The member is cleared first because fclose ends the stream even when it fails. Its result
// matters, since bytes still buffered are written only then.
bool UniqueFile::Close() {
  std::FILE* file = std::exchange(m_file, nullptr);
  return file != nullptr && std::fclose(file) == 0;
}

std::string FolderOfPath(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// A path that ends in a slash gives an empty name.
std::string NameInPath(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string ResolveLinkedPath(const std::string& path) {
  std::string current = path;
  char buffer[PATH_MAX];
  // A link is followed hop by hop, so one whose target is missing leads to where that target
  // will be (the whole chain at once when it resolves).
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
    struct stat st {};
    if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
    if (::realpath(current.c_str(), buffer)) return buffer;
    // readlink adds no terminating zero, so the target is built from the returned length.
    const ssize_t n = ::readlink(current.c_str(), buffer, sizeof buffer - 1);
    if (n <= 0) break;
    const std::string target(buffer, static_cast<size_t>(n));
    // A relative target counts from the link's own folder: /data/a.xls pointing to ../b.xls
    // becomes /data/../b.xls, which the realpath below turns into /b.xls.
    current = target.front() == '/' ? target : FolderOfPath(current) + "/" + target;
  }
  // Only the folder is resolved, because realpath fails on a file that does not exist yet. If the
  // folder is missing too, the path is returned as far as it was followed.
  if (::realpath(FolderOfPath(current).c_str(), buffer)) {
    const std::string dir = buffer;
    return (dir == "/" ? "" : dir) + "/" + NameInPath(current);
  }
  return current;
}

std::string WhyNotReplaceable(const std::string& requestedPath) {
  const std::string path = ResolveLinkedPath(requestedPath);
  struct stat st {};
  // No file yet: whether one can be made is the folder's affair (the temporary file says).
  if (::lstat(path.c_str(), &st) != 0) return std::string();
  // lstat does not follow links, so a circle of links that ResolveLinkedPath gave up on is still a
  // link here and is refused.
  if (!S_ISREG(st.st_mode)) return "it is not a regular file";
  struct statvfs fs {};
  if (::statvfs(path.c_str(), &fs) == 0 && (fs.f_flag & ST_RDONLY)) return "it is on a read-only file system";
  if (st.st_uid != ::geteuid()) return "it belongs to another user (uid " + std::to_string(st.st_uid) + ")";
  if (!(st.st_mode & S_IWUSR)) {
    char text[48];
    std::snprintf(text, sizeof text, "it is read-only (mode %04o)", static_cast<unsigned>(st.st_mode & 07777));
    return text;
  }
  // AT_EACCESS tests with the effective user, the same one the owner check above uses; without it
  // the real user would count.
  if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0)
    return std::string("it is not writable: ") + std::strerror(errno);
  return std::string();
}

UniqueFd OpenRegularFileForReading(const std::string& path, std::string& error) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    error = std::strerror(errno);
    return UniqueFd();
  }
  if (!S_ISREG(st.st_mode)) {
    error = "not a regular file";
    return UniqueFd();
  }
  // Non-blocking, so that what became a FIFO since the check cannot hang the open.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd.Valid()) {
    error = std::strerror(errno);
    return UniqueFd();
  }
  // The descriptor is checked because the name may lead to another file than the one stat saw.
  if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    error = "not a regular file";
    return UniqueFd();
  }
  // Non-blocking mode was wanted for the open only; it is cleared so that callers get ordinary
  // blocking reads.
  const int flags = ::fcntl(fd.Get(), F_GETFL);
  if (flags >= 0) ::fcntl(fd.Get(), F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

size_t RemoveStaleTemporaryFiles(const std::string& requestedPath, int64_t beforeNs) {
  // Saves put their temporary file beside the link's target, so the search has to start from the
  // resolved path as well.
  const std::string path = ResolveLinkedPath(requestedPath);
  const std::string prefix = "." + NameInPath(path) + std::string(kTempInfix);
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(FolderOfPath(path).c_str()), ::closedir);
  if (!dir) return 0;
  // This descriptor belongs to the DIR and is closed with it, so it must not be closed separately.
  const int dirFd = ::dirfd(dir.get());
  size_t removed = 0;
  while (const dirent* entry = ::readdir(dir.get())) {
    if (!IsTemporaryFileOf(entry->d_name, prefix)) continue;
    struct stat st {};
    // With AT_SYMLINK_NOFOLLOW a link with a matching name is judged as a link, fails the regular
    // file test and stays.
    if (::fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
        st.st_uid != ::geteuid())
      continue;
    const int64_t changed = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    if (changed < beforeNs && ::unlinkat(dirFd, entry->d_name, 0) == 0) ++removed;
  }
  return removed;
}

std::string FileWriteError::Message() const {
  return step + " '" + path + "': " + (reason.empty() ? std::strerror(code) : reason);
}

bool AtomicFileOutput::Write(std::span<const uint8_t> bytes) {
  // After a failure the size is unchanged, even though part of the bytes may already be in the
  // file.
  if (!WriteAll(m_fd, bytes.data(), bytes.size())) return false;
  m_size += bytes.size();
  return true;
}

// pwrite leaves the file position alone, so a later Write still appends where the last one ended,
// and Size does not count these bytes.
bool AtomicFileOutput::WriteAt(uint64_t offset, std::span<const uint8_t> bytes) {
  while (!bytes.empty()) {
    const long n = CallPwrite(m_fd, bytes.data(), bytes.size(), static_cast<int64_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {
      errno = ENOSPC;
      return false;
    }
    bytes = bytes.subspan(static_cast<size_t>(n));
    offset += static_cast<uint64_t>(n);
  }
  return true;
}

FileWriteError WriteFileAtomically(const std::string& requestedPath, std::span<const std::span<const uint8_t>> pieces,
                                   const AtomicWriteOptions& options) {
  return WriteFileAtomically(
      requestedPath,
      [&](AtomicFileOutput& out) {
        for (std::span<const uint8_t> piece : pieces)
          if (!out.Write(piece)) return false;
        return true;
      },
      options);
}

FileWriteError WriteFileAtomically(const std::string& requestedPath,
                                   const std::function<bool(AtomicFileOutput&)>& write,
                                   const AtomicWriteOptions& options) {
  const bool replace = options.ifExists == IfFileExists::Replace;
  // With Keep the path is not resolved, so even a dangling link at that name counts as existing
  // and makes the final link call fail with EEXIST.
  const std::string path = replace ? ResolveLinkedPath(requestedPath) : requestedPath;
  if (replace) {
    if (const std::string refused = WhyNotReplaceable(path); !refused.empty())
      return Failed("cannot replace", path, EACCES, refused);
  }
  const std::string dir = FolderOfPath(path);
  // The temporary file shares the target's folder because rename and link cannot cross file
  // systems. mkstemp overwrites the X characters in place, so temp holds the real name afterwards.
  std::string temp = dir + "/." + NameInPath(path) + std::string(kTempInfix) + std::string(kTempUniqueChars, 'X');
  UniqueFd fd(::mkstemp(temp.data()));
  if (!fd.Valid()) return Failed("cannot create a temporary file in", dir, errno);
  // The temporary file goes on every path but the rename.
  struct TempGuard {
    const std::string& name;
    bool keep = false;
    ~TempGuard() {
      if (!keep) ::unlink(name.c_str());
    }
  } guard{temp};

  mode_t mode;
  struct stat st {};
  const bool exists = ::stat(path.c_str(), &st) == 0;
  // The replaced file's group stays where the user may give it (a group the user is in); the
  // owner is the user's anyway (WhyNotReplaceable). Done before the mode, which it may clear.
  if (exists && replace && st.st_gid != ::getegid()) (void)::fchown(fd.Get(), static_cast<uid_t>(-1), st.st_gid);
  if (options.mode >= 0) {
    mode = static_cast<mode_t>(options.mode);
  } else if (exists) {
    mode = st.st_mode & 07777;
  } else {
    // The umask can only be read by setting it, so it is put back at once. A mask of 022 gives a
    // new file mode 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  // mkstemp creates the file with mode 0600, so the chosen mode must be set explicitly; fchmod is
  // not reduced by the umask.
  if (::fchmod(fd.Get(), mode) != 0) return Failed("cannot set the mode of", temp, errno);
  {
    AtomicFileOutput out(fd.Get(), temp);
    if (!write(out)) return Failed("cannot write", temp, errno);
  }
  // The contents must reach the disk before the name changes, or a crash could leave the new name
  // on incomplete data.
  if (CallFsync(fd.Get()) != 0) return Failed("cannot flush", temp, errno);
  if (::close(fd.Release()) != 0) return Failed("cannot close", temp, errno);
  // After a rename the temporary name is gone, so the guard is disarmed. link only adds a second
  // name to the file, so there the guard stays armed and removes the temporary one.
  if (replace) {
    if (CallRename(temp.c_str(), path.c_str()) != 0) return Failed("cannot replace", path, errno);
    guard.keep = true;
  } else if (::link(temp.c_str(), path.c_str()) != 0) {
    return Failed(errno == EEXIST ? "already exists" : "cannot create", path, errno);
  }
  UniqueFd dirFd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dirFd.Valid() || CallFsync(dirFd.Get()) != 0) return Failed("cannot flush the folder", dir, errno);
  return {};
}

AtomicFileStream AtomicFileStream::Create(const std::string& path) {
  AtomicFileStream stream;
  struct stat st {};
  // lstat looks at the link itself, so a link to a folder is not refused here; Commit's rename
  // replaces the link.
  if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    errno = EISDIR;  // a folder is never replaced by a file
    return stream;
  }
  std::string temp =
      FolderOfPath(path) + "/." + NameInPath(path) + std::string(kTempInfix) + std::string(kTempUniqueChars, 'X');
  UniqueFd fd(::mkostemp(temp.data(), O_CLOEXEC));
  if (!fd.Valid()) return stream;
  std::FILE* file = ::fdopen(fd.Get(), "wb");
  if (!file) {
    // unlink may change errno, which is how the caller learns why fdopen failed.
    const int error = errno;
    ::unlink(temp.c_str());
    errno = error;
    return stream;
  }
  fd.Release();
  stream.m_path = path;
  stream.m_temp = std::move(temp);
  stream.m_file = file;
  return stream;
}

AtomicFileStream::AtomicFileStream(AtomicFileStream&& other) noexcept
    : m_path(std::move(other.m_path)), m_temp(std::move(other.m_temp)), m_file(std::exchange(other.m_file, nullptr)) {}

AtomicFileStream& AtomicFileStream::operator=(AtomicFileStream&& other) noexcept {
  if (this != &other) {
    // A file still uncommitted in this object is dropped and its temporary file removed before the
    // other's state is taken over.
    Discard();
    m_path = std::move(other.m_path);
    m_temp = std::move(other.m_temp);
    m_file = std::exchange(other.m_file, nullptr);
  }
  return *this;
}

AtomicFileStream::~AtomicFileStream() { Discard(); }

// Commit clears m_file, so the destructor does nothing after it. errno is kept so that Commit can
// call this and still report the original failure.
void AtomicFileStream::Discard() {
  if (!m_file) return;
  const int error = errno;
  std::fclose(std::exchange(m_file, nullptr));
  ::unlink(m_temp.c_str());
  errno = error;
}

bool AtomicFileStream::Commit() {
  if (!m_file) {
    errno = EBADF;
    return false;
  }
  std::FILE* file = m_file;
  // fflush goes first, because fsync covers only what has left the stdio buffer. ferror catches an
  // earlier failed write that the caller did not notice.
  if (std::fflush(file) != 0 || std::ferror(file) || CallFsync(::fileno(file)) != 0) {
    Discard();
    return false;
  }
  // From here Discard would do nothing, and fclose must not run twice, so the failure branch below
  // removes the temporary file itself.
  m_file = nullptr;
  if (std::fclose(file) != 0 || CallRename(m_temp.c_str(), m_path.c_str()) != 0) {
    const int error = errno;
    ::unlink(m_temp.c_str());
    errno = error;
    return false;
  }
  return FlushFolder(FolderOfPath(m_path));
}

bool FlushFolder(const std::string& folder) {
  UniqueFd dirFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return dirFd.Valid() && CallFsync(dirFd.Get()) == 0;
}

bool ReplaceFolder(const std::string& staged, const std::string& folder) {
  struct stat st {};
  if (::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    // A plain rename cannot replace a folder that has entries, hence the exchange. Both paths must
    // be on one file system.
    if (::renameat2(AT_FDCWD, staged.c_str(), AT_FDCWD, folder.c_str(), RENAME_EXCHANGE) != 0) return false;
  } else if (CallRename(staged.c_str(), folder.c_str()) != 0) {
    return false;
  }
  return FlushFolder(FolderOfPath(folder));
}

FileWriteError WriteFileAtomically(const std::string& path, std::string_view contents,
                                   const AtomicWriteOptions& options) {
  // The text is passed on as a single piece without copying; it has to stay valid only for the
  // length of the call.
  const std::span<const uint8_t> pieces[] = {{reinterpret_cast<const uint8_t*>(contents.data()), contents.size()}};
  return WriteFileAtomically(path, pieces, options);
}

}  // namespace transita
