// Workbook file I/O on POSIX: whole-file reads, atomic saves (platform/Files.h: temporary file,
// fsync, rename, folder fsync) and the writer lock (an open-file-description lock on a sidecar file).
#include "xls/FileIo.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <utility>

#include "platform/Files.h"
#include "xls/Error.h"

namespace xls {
namespace {

std::string Reason(int err) { return std::strerror(err); }

[[noreturn]] void IoError(const std::string& what, const std::string& path, int err) {
  throw Error(ErrorCode::Io, what + " '" + path + "': " + Reason(err));
}

// The mappings of live MappedFile objects, for the SIGBUS handler: a read of a page the file
// no longer has (another program truncated it) is answered with a zero page over the rest of
// the mapping and marked, and the read goes on. A fault anywhere else goes to the handler
// that was there before, or ends the process as it would have.
struct GuardedMapping {
  std::atomic<uintptr_t> begin{0};
  std::atomic<uintptr_t> end{0};
  std::atomic<bool> changed{false};
};
constexpr int kGuardedMappings = 64;
GuardedMapping g_mappings[kGuardedMappings];
struct sigaction g_previousBusAction {};
uintptr_t g_pageSize = 4096;

void OnBusError(int signal, siginfo_t* info, void* context) {
  const auto address = reinterpret_cast<uintptr_t>(info->si_addr);
  for (GuardedMapping& m : g_mappings) {
    const uintptr_t begin = m.begin.load(std::memory_order_acquire);
    const uintptr_t end = m.end.load(std::memory_order_acquire);
    if (begin == 0 || address < begin || address >= end) continue;
    const uintptr_t page = address & ~(g_pageSize - 1);
    if (::mmap(reinterpret_cast<void*>(page), end - page, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) !=
        MAP_FAILED) {
      m.changed.store(true, std::memory_order_release);
      return;
    }
  }
  const struct sigaction& previous = g_previousBusAction;
  if ((previous.sa_flags & SA_SIGINFO) && previous.sa_sigaction) {
    previous.sa_sigaction(signal, info, context);
  } else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
    previous.sa_handler(signal);
  } else {
    // The faulting access comes again on return and takes the default action.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    ::sigaction(SIGBUS, &fallback, nullptr);
  }
}

void InstallBusErrorHandler() {
  static std::once_flag once;
  std::call_once(once, [] {
    g_pageSize = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    struct sigaction action {};
    action.sa_sigaction = OnBusError;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGBUS, &action, &g_previousBusAction);
  });
}

int GuardMapping(uintptr_t begin, uintptr_t end) {
  for (int i = 0; i < kGuardedMappings; ++i) {
    GuardedMapping& m = g_mappings[i];
    uintptr_t free = 0;  // a slot is taken by its end; the handler looks at it once begin is set
    if (!m.end.compare_exchange_strong(free, end, std::memory_order_acq_rel)) continue;
    m.changed.store(false, std::memory_order_relaxed);
    m.begin.store(begin, std::memory_order_release);
    return i;
  }
  return -1;
}

void UnguardMapping(int slot) {
  GuardedMapping& m = g_mappings[slot];
  m.begin.store(0, std::memory_order_release);
  m.end.store(0, std::memory_order_release);
}

// The lock files held now, for RemoveHeldLockFilesNow: a fixed table a signal handler can read
// without locks or allocation. A slot's state: 0 free, 1 being filled or emptied, 2 holds a path.
struct HeldLockSlot {
  std::atomic<int> state{0};
  int pid = 0;
  char path[PATH_MAX] = {};
};
constexpr int kHeldLockSlots = 32;
HeldLockSlot g_heldLocks[kHeldLockSlots];

int RegisterHeldLock(const std::string& lockPath) {
  if (lockPath.size() >= PATH_MAX) return -1;
  for (int i = 0; i < kHeldLockSlots; ++i) {
    int expected = 0;
    if (!g_heldLocks[i].state.compare_exchange_strong(expected, 1)) continue;
    std::memcpy(g_heldLocks[i].path, lockPath.c_str(), lockPath.size() + 1);
    g_heldLocks[i].pid = static_cast<int>(::getpid());
    g_heldLocks[i].state.store(2);
    return i;
  }
  return -1;  // more locks than slots: that one's file stays after an abrupt exit
}

void UnregisterHeldLock(int slot) {
  if (slot >= 0) g_heldLocks[slot].state.store(0);
}

// The pid a lock file names (written by its holder), 0 when none.
int OwnerInLockFile(int fd) {
  char text[24] = {};
  const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
  if (n <= 0) return 0;
  const long pid = std::strtol(text, nullptr, 10);
  return pid > 0 && pid < INT_MAX ? static_cast<int>(pid) : 0;
}

}  // namespace

std::optional<MappedFile> MappedFile::Open(const std::string& path) {
  std::string refused;
  const transita::UniqueFd fd = transita::OpenRegularFileForReading(path, refused);
  if (!fd.Valid()) throw Error(ErrorCode::Io, "cannot open '" + path + "': " + refused);
  struct stat st {};
  if (::fstat(fd.Get(), &st) != 0) IoError("cannot read", path, errno);
  MappedFile out;
  if (st.st_size <= 0) return out;
  InstallBusErrorHandler();
  const size_t size = static_cast<size_t>(st.st_size);
  const size_t mapped = (size + g_pageSize - 1) & ~static_cast<size_t>(g_pageSize - 1);
  // Populated at once: the pages the system holds are mapped in one call, not one fault each.
  void* data = ::mmap(nullptr, mapped, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd.Get(), 0);
  if (data == MAP_FAILED) return std::nullopt;
  const auto begin = reinterpret_cast<uintptr_t>(data);
  out.m_slot = GuardMapping(begin, begin + mapped);
  if (out.m_slot < 0) {  // every guard in use: many large reads at once
    ::munmap(data, mapped);
    return std::nullopt;
  }
  out.m_data = static_cast<const uint8_t*>(data);
  out.m_size = size;
  out.m_mapped = mapped;
  return out;
}

MappedFile::MappedFile(MappedFile&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)),
      m_size(std::exchange(other.m_size, 0)),
      m_mapped(std::exchange(other.m_mapped, 0)),
      m_slot(std::exchange(other.m_slot, -1)) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
  if (this != &other) {
    Release();
    m_data = std::exchange(other.m_data, nullptr);
    m_size = std::exchange(other.m_size, 0);
    m_mapped = std::exchange(other.m_mapped, 0);
    m_slot = std::exchange(other.m_slot, -1);
  }
  return *this;
}

MappedFile::~MappedFile() { Release(); }

bool MappedFile::Changed() const { return m_slot >= 0 && g_mappings[m_slot].changed.load(std::memory_order_acquire); }

void MappedFile::Release() {
  if (!m_data) return;
  UnguardMapping(m_slot);
  ::munmap(const_cast<uint8_t*>(m_data), m_mapped);
  m_data = nullptr;
  m_size = m_mapped = 0;
  m_slot = -1;
}

void WriterLock::RemoveHeldLockFilesNow() noexcept {
  const int self = static_cast<int>(::getpid());
  for (HeldLockSlot& slot : g_heldLocks)
    if (slot.state.load() == 2 && slot.pid == self) ::unlink(slot.path);
}

std::vector<uint8_t> ReadFileBytes(const std::string& path) {
  std::string refused;
  const transita::UniqueFd fd = transita::OpenRegularFileForReading(path, refused);
  if (!fd.Valid()) throw Error(ErrorCode::Io, "cannot open '" + path + "': " + refused);
  struct stat st {};
  if (::fstat(fd.Get(), &st) != 0) IoError("cannot read", path, errno);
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

void SaveFileAtomically(const std::string& path, std::span<const std::span<const uint8_t>> pieces) {
  if (const transita::FileWriteError failed = transita::WriteFileAtomically(path, pieces)) {
    throw Error(ErrorCode::Io, failed.Message());
  }
}

WriterLock WriterLock::Acquire(const std::string& workbookPath) {
  const std::string path = transita::ResolveLinkedPath(workbookPath);
  const std::string lockPath = transita::FolderOfPath(path) + "/." + transita::NameInPath(path) + ".lock";
  // A lock file removed by its last holder between our open and our lock is stale: retry on
  // the file now at that path.
  for (int attempt = 0; attempt < 100; ++attempt) {
    transita::UniqueFd fd(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666));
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
    // A save of ours that was under way when its process died left its temporary file; with
    // the lock held no save is under way, so every such file from before now is stale.
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    transita::RemoveStaleTemporaryFiles(path, static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec);
    // Every holder writes its pid into the file and removes the file when it lets go: a file
    // that names a process is one whose holder ended without that (killed).
    WriterLock lock;
    lock.m_staleOwner = OwnerInLockFile(fd.Get());
    const std::string pidText = std::to_string(::getpid()) + "\n";
    if (::ftruncate(fd.Get(), 0) != 0 ||
        ::pwrite(fd.Get(), pidText.data(), pidText.size(), 0) != static_cast<ssize_t>(pidText.size())) {
      // The lock holds without the pid; only the next holder's notice is lost.
    }
    lock.m_slot = RegisterHeldLock(lockPath);
    lock.m_fd = fd.Release();
    lock.m_lockPath = lockPath;
    lock.m_ownerPid = static_cast<int>(::getpid());
    return lock;
  }
  throw Error(ErrorCode::Locked, "the workbook '" + workbookPath + "' could not be locked: its lock file '" + lockPath +
                                     "' keeps changing");
}

WriterLock::WriterLock(WriterLock&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)),
      m_slot(std::exchange(other.m_slot, -1)),
      m_staleOwner(other.m_staleOwner),
      m_ownerPid(other.m_ownerPid),
      m_lockPath(std::move(other.m_lockPath)) {}

WriterLock& WriterLock::operator=(WriterLock&& other) noexcept {
  if (this != &other) {
    Release();
    m_fd = std::exchange(other.m_fd, -1);
    m_slot = std::exchange(other.m_slot, -1);
    m_staleOwner = other.m_staleOwner;
    m_ownerPid = other.m_ownerPid;
    m_lockPath = std::move(other.m_lockPath);
  }
  return *this;
}

WriterLock::~WriterLock() { Release(); }

void WriterLock::Release() {
  if (m_fd < 0) return;
  UnregisterHeldLock(std::exchange(m_slot, -1));
  // Removed while still held, so no other writer can be holding it; one that opened the old
  // file meanwhile sees it is gone and retries.
  if (m_ownerPid == static_cast<int>(::getpid())) ::unlink(m_lockPath.c_str());
  ::close(m_fd);
  m_fd = -1;
}

}  // namespace xls
