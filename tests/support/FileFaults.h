// Faults injected into the file layer's writes (platform/Files.h FileSystemCalls): from the Nth
// call of one kind on, that call fails with an errno, as a full disk or a failing device does,
// or (ShortWrite) writes come up short. Header only; one FileFaults object at a time.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>

#include "platform/Files.h"

namespace transita::test {

enum class FaultCall { Write, ShortWrite, Fsync, Rename };

inline const char* FaultCallName(FaultCall call) {
  switch (call) {
    case FaultCall::Write:
      return "write";
    case FaultCall::ShortWrite:
      return "short write";
    case FaultCall::Fsync:
      return "fsync";
    case FaultCall::Rename:
      return "rename";
  }
  return "?";
}

// Installed while the object lives. Disarmed, every call is the system's; Arm(n) makes the
// n-th call of the kind from then on fail, and every later one too (a disk that is full stays
// full). Any thread may make the calls; Arm and the counts may be used while they run.
class FileFaults {
 public:
  FileFaults(FaultCall call, int error) {
    Kind() = call;
    Error() = error;
    Countdown() = -1;
    FailuresRef() = 0;
    SetFileSystemCalls(&Table());
  }
  ~FileFaults() { SetFileSystemCalls(nullptr); }
  FileFaults(const FileFaults&) = delete;
  FileFaults& operator=(const FileFaults&) = delete;

  void Arm(int nth = 1) { Countdown() = nth; }
  void Disarm() { Countdown() = -1; }
  // Calls that failed (or came up short) so far.
  int Failures() const { return FailuresRef(); }

 private:
  static FaultCall& Kind() {
    static FaultCall kind = FaultCall::Write;
    return kind;
  }
  static int& Error() {
    static int error = 0;
    return error;
  }
  static std::atomic<int>& Countdown() {
    static std::atomic<int> countdown{-1};
    return countdown;
  }
  static std::atomic<int>& FailuresRef() {
    static std::atomic<int> failures{0};
    return failures;
  }
  // True when this call of `call` is to fail: the armed count has run down to it, or past it
  // (0: failing from now on).
  static bool Hit(FaultCall call) {
    if (Kind() != call) return false;
    const int left = Countdown().load();
    if (left < 0) return false;
    if (left > 1) {
      Countdown() = left - 1;
      return false;
    }
    Countdown() = 0;
    ++FailuresRef();
    return true;
  }
  static long Write(int fd, const void* data, size_t size) {
    const bool shortWrite = Hit(FaultCall::ShortWrite);
    if (!shortWrite && Hit(FaultCall::Write)) {
      errno = Error();
      return -1;
    }
    return ::write(fd, data, shortWrite ? std::min<size_t>(size, 7) : size);
  }
  static int Fsync(int fd) {
    if (Hit(FaultCall::Fsync)) {
      errno = Error();
      return -1;
    }
    return ::fsync(fd);
  }
  static int Rename(const char* from, const char* to) {
    if (Hit(FaultCall::Rename)) {
      errno = Error();
      return -1;
    }
    return ::rename(from, to);
  }
  static const FileSystemCalls& Table() {
    static const FileSystemCalls table{&Write, &Fsync, &Rename};
    return table;
  }
};

}  // namespace transita::test
