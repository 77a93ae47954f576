// See Files.h.
#include "platform/Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <utility>

namespace transita {
namespace {

FileWriteError Failed(std::string step, std::string path, int code) {
  return FileWriteError{std::move(step), std::move(path), code};
}

bool WriteAll(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) Reset(other.Release());
  return *this;
}

int UniqueFd::Release() { return std::exchange(m_fd, -1); }

void UniqueFd::Reset(int fd) {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = fd;
}

UniqueFile UniqueFile::Open(const std::string& path, const char* mode) {
  return UniqueFile(std::fopen(path.c_str(), mode));
}

UniqueFile UniqueFile::CreatePrivate(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
  // A file that existed keeps its mode at open: narrow it before anything is written.
  if (!fd.Valid() || ::fchmod(fd.Get(), 0600) != 0) return UniqueFile();
  std::FILE* file = ::fdopen(fd.Get(), "wb");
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

std::string NameInPath(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string ResolveLinkedPath(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    char buffer[PATH_MAX];
    if (::realpath(path.c_str(), buffer)) return buffer;
  }
  char buffer[PATH_MAX];
  if (::realpath(FolderOfPath(path).c_str(), buffer)) {
    const std::string dir = buffer;
    return (dir == "/" ? "" : dir) + "/" + NameInPath(path);
  }
  return path;
}

std::string FileWriteError::Message() const { return step + " '" + path + "': " + std::strerror(code); }

FileWriteError WriteFileAtomically(const std::string& requestedPath, std::span<const std::span<const uint8_t>> pieces,
                                   const AtomicWriteOptions& options) {
  const bool replace = options.ifExists == IfFileExists::Replace;
  const std::string path = replace ? ResolveLinkedPath(requestedPath) : requestedPath;
  const std::string dir = FolderOfPath(path);
  std::string temp = dir + "/." + NameInPath(path) + ".tmp-XXXXXX";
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
  if (options.mode >= 0) {
    mode = static_cast<mode_t>(options.mode);
  } else if (::stat(path.c_str(), &st) == 0) {
    mode = st.st_mode & 07777;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  if (::fchmod(fd.Get(), mode) != 0) return Failed("cannot set the mode of", temp, errno);
  for (std::span<const uint8_t> piece : pieces)
    if (!WriteAll(fd.Get(), piece.data(), piece.size())) return Failed("cannot write", temp, errno);
  if (::fsync(fd.Get()) != 0) return Failed("cannot flush", temp, errno);
  if (::close(fd.Release()) != 0) return Failed("cannot close", temp, errno);
  if (replace) {
    if (::rename(temp.c_str(), path.c_str()) != 0) return Failed("cannot replace", path, errno);
    guard.keep = true;
  } else if (::link(temp.c_str(), path.c_str()) != 0) {
    return Failed(errno == EEXIST ? "already exists" : "cannot create", path, errno);
  }
  UniqueFd dirFd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dirFd.Valid() || ::fsync(dirFd.Get()) != 0) return Failed("cannot flush the folder", dir, errno);
  return {};
}

FileWriteError WriteFileAtomically(const std::string& path, std::string_view contents,
                                   const AtomicWriteOptions& options) {
  const std::span<const uint8_t> pieces[] = {{reinterpret_cast<const uint8_t*>(contents.data()), contents.size()}};
  return WriteFileAtomically(path, pieces, options);
}

}  // namespace transita
