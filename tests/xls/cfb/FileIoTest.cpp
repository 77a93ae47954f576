// Workbook file I/O: whole-file reads, atomic saves that keep the old file when they fail, and
// the writer lock across sessions, threads and processes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "support/TempDir.h"
#include "xls/Error.h"
#include "xls/FileIo.h"

namespace {

using ::testing::HasSubstr;

namespace fs = std::filesystem;
using xls::ErrorCode;
using Bytes = std::vector<uint8_t>;

// Builds a fresh temporary folder for each test, so Listing can compare the folder's whole
// content: a temporary or lock file left behind shows up as an extra name.
class FileIo : public ::testing::Test {
 protected:
  // A test may take the folder's write permission away; it is given back before the folder goes.
  void TearDown() override { fs::permissions(m_dir, fs::perms::owner_all, fs::perm_options::add); }
  std::string PathOf(const std::string& name) const { return (m_dir / name).string(); }
  // Sorted because directory_iterator returns entries in no fixed order, and the tests compare the
  // result with a literal list.
  std::vector<std::string> Listing() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(m_dir)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
  static Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

  transita::test::TempDir m_tmp{"transita-io"};
  // Initialised from m_tmp, so it has to stay declared after it: members are built in declaration
  // order.
  fs::path m_dir = m_tmp.Path();
};

// Runs body in a forked child and returns its exit status (the child never returns).
int InChild(const std::function<int()>& body) {
  // The child gets a copy of the process, so limits, user ids and locks it changes do not reach
  // the test itself. It ends with _exit, which skips the destructors and exit handlers copied from
  // the parent.
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Stays 99 when body throws something it did not catch, which keeps that case apart from the
    // bodies' own codes 0 to 3.
    int code = 99;
    try {
      code = body();
    } catch (...) {
    }
    ::_exit(code);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child killed by a signal has no exit status; 100 stands for that, so it cannot pass as 0.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

TEST_F(FileIo, ReadFileBytesReadsAllAndNamesTheMissingFile) {
  xls::SaveFileAtomically(PathOf("a.xls"), Text("hello"));
  EXPECT_EQ(xls::ReadFileBytes(PathOf("a.xls")), Text("hello"));
  // The second path exists but is a folder: reading it must fail with the same code and also name
  // the path.
  for (const std::string& bad : {PathOf("missing.xls"), m_dir.string()}) {
    try {
      xls::ReadFileBytes(bad);
      FAIL() << bad;
    } catch (const xls::Error& e) {
      EXPECT_EQ(e.code(), ErrorCode::Io);
      EXPECT_THAT(e.what(), HasSubstr(bad));
    }
  }
}

// A mapped file reads as the file; when another program cuts it short while it is mapped,
// the lost bytes read as zero (no SIGBUS) and Changed() says so; a second mapping that lost
// nothing is not marked.
TEST_F(FileIo, MappedFileReadsTheFileAndTellsWhenItWasCutShort) {
  struct Case {
    const char* what;
    size_t keep;  // bytes left when the file is cut; SIZE_MAX: not cut
  };
  const size_t size = size_t{3} << 20;
  Bytes content(size);
  for (size_t i = 0; i < size; ++i) content[i] = static_cast<uint8_t>(1 + i % 251);
  for (const Case& c : {Case{"not cut", SIZE_MAX}, Case{"cut to half", size / 2}, Case{"cut to nothing", 0},
                        Case{"cut inside a page", 4096 * 7 + 100}}) {
    SCOPED_TRACE(c.what);
    xls::SaveFileAtomically(PathOf("big.xls"), content);
    xls::SaveFileAtomically(PathOf("other.xls"), content);
    std::optional<xls::MappedFile> file = xls::MappedFile::Open(PathOf("big.xls"));
    std::optional<xls::MappedFile> other = xls::MappedFile::Open(PathOf("other.xls"));
    ASSERT_TRUE(file && other);
    ASSERT_EQ(file->Bytes().size(), size);
    if (c.keep != SIZE_MAX) fs::resize_file(PathOf("big.xls"), c.keep);
    const std::span<const uint8_t> bytes = file->Bytes();
    const size_t kept = std::min(c.keep, size);  // the rest of a page cut inside reads as zero too
    size_t wrong = 0;
    for (size_t i = 0; i < size; ++i) wrong += bytes[i] != (i < kept ? content[i] : 0);
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(file->Changed(), c.keep != SIZE_MAX);
    EXPECT_EQ(Bytes(other->Bytes().begin(), other->Bytes().end()), content);
    EXPECT_FALSE(other->Changed());
  }
  fs::resize_file(PathOf("big.xls"), 0);
  std::optional<xls::MappedFile> empty = xls::MappedFile::Open(PathOf("big.xls"));
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->Bytes().empty());
  for (const std::string& bad : {PathOf("missing.xls"), m_dir.string()}) {
    try {
      xls::MappedFile::Open(bad);
      FAIL() << bad;
    } catch (const xls::Error& e) {
      EXPECT_EQ(e.code(), ErrorCode::Io);
      EXPECT_THAT(e.what(), HasSubstr(bad));
    }
  }
}

// The mode is set to 0640 between two saves, so the second save has to carry it over to the
// content that replaces the first.
TEST_F(FileIo, SaveCreatesAndReplacesKeepingTheMode) {
  const std::string path = PathOf("book.xls");
  xls::SaveFileAtomically(path, Text("first"));
  EXPECT_EQ(xls::ReadFileBytes(path), Text("first"));
  ::chmod(path.c_str(), 0640);
  xls::SaveFileAtomically(path, Text("second, longer"));
  EXPECT_EQ(xls::ReadFileBytes(path), Text("second, longer"));
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The mask 0777 leaves the permission bits and drops the file type bits that st_mode also holds.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(Listing(), std::vector<std::string>{"book.xls"});
}

TEST_F(FileIo, SaveOfPiecesWritesThemInOrder) {
  const std::string path = PathOf("book.xls");
  // The empty piece b sits between two filled ones: it must add nothing and must not end the
  // writing early.
  const Bytes a = Text("head;"), b, c = Text("stream;"), d = Text("zeros");
  const std::span<const uint8_t> pieces[] = {a, b, c, d};
  xls::SaveFileAtomically(path, pieces);
  EXPECT_EQ(xls::ReadFileBytes(path), Text("head;stream;zeros"));
  // No pieces at all is a valid save and leaves an empty file, not the previous content.
  xls::SaveFileAtomically(path, std::span<const std::span<const uint8_t>>());
  EXPECT_EQ(xls::ReadFileBytes(path), Bytes());
  EXPECT_EQ(Listing(), std::vector<std::string>{"book.xls"});
}

TEST_F(FileIo, SaveThroughASymlinkReplacesTheTarget) {
  const std::string target = PathOf("real.xls"), link = PathOf("link.xls");
  xls::SaveFileAtomically(target, Text("old"));
  fs::create_symlink(target, link);
  xls::SaveFileAtomically(link, Text("new"));
  // The link must still be a link: a save that replaced the path it was given would leave a plain
  // file here and the old text in real.xls.
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(xls::ReadFileBytes(target), Text("new"));
}

TEST_F(FileIo, FailedWriteKeepsTheOldFileAndRemovesTheTemporary) {
  const std::string path = PathOf("book.xls");
  xls::SaveFileAtomically(path, Text("the old content"));
  // A file size limit makes the write itself fail, as a full disk would (root included).
  const int status = InChild([&] {
    ::signal(SIGXFSZ, SIG_IGN);
    // The limit of 1000 bytes is below the 5000 bytes saved. SIGXFSZ is ignored first, since its
    // default action would kill the child instead of letting the write return an error. The hard
    // limit is lowered too, which is why this runs in a child.
    rlimit limit{1000, 1000};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    try {
      xls::SaveFileAtomically(path, Bytes(5000, 'x'));
    } catch (const xls::Error& e) {
      // Status 0 means the expected error, 2 another error, and 1 further down a save that
      // reported success.
      return e.code() == ErrorCode::Io && std::string(e.what()).find("cannot write") != std::string::npos ? 0 : 2;
    }
    return 1;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(xls::ReadFileBytes(path), Text("the old content"));
  EXPECT_EQ(Listing(), std::vector<std::string>{"book.xls"});
}

TEST_F(FileIo, UnwritableFolderKeepsTheOldFile) {
  const std::string path = PathOf("book.xls");
  xls::SaveFileAtomically(path, Text("old"));
  // Root writes into any folder, so a root test saves as the unprivileged user "nobody".
  const bool root = ::geteuid() == 0;
  // As root the child becomes another user, so the folder is left readable and enterable for
  // others but not writable; otherwise the owner's own write permission is taken away.
  fs::permissions(m_dir, root ? fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec
                              : fs::perms::owner_read | fs::perms::owner_exec);
  const int status = InChild([&] {
    // The group is changed before the user: once setuid has given up root, setgid would be
    // refused. Status 3 marks a failed switch.
    if (root && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return 3;
    try {
      xls::SaveFileAtomically(path, Text("new"));
    } catch (const xls::Error& e) {
      return e.code() == ErrorCode::Io && std::string(e.what()).find(m_dir.string()) != std::string::npos ? 0 : 2;
    }
    return 1;
  });
  // Given back before the checks, so reading and listing do not depend on the reduced permissions.
  fs::permissions(m_dir, fs::perms::owner_all);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(xls::ReadFileBytes(path), Text("old"));
  EXPECT_EQ(Listing(), std::vector<std::string>{"book.xls"});
}

TEST_F(FileIo, SaveIntoAMissingFolderFails) {
  try {
    xls::SaveFileAtomically(PathOf("nowhere/book.xls"), Text("x"));
    FAIL();
  } catch (const xls::Error& e) {
    EXPECT_EQ(e.code(), ErrorCode::Io);
    EXPECT_THAT(e.what(), HasSubstr("nowhere"));
  }
}

// Expects Acquire to throw Locked with the path in its text. It can be called from a second thread
// as well as from the test body.
void ExpectLocked(const std::string& path) {
  try {
    xls::WriterLock::Acquire(path);
    FAIL() << "a second writer got the lock on " << path;
  } catch (const xls::Error& e) {
    EXPECT_EQ(e.code(), ErrorCode::Locked);
    EXPECT_THAT(e.what(), HasSubstr(path));
  }
}

// The inner block ends the first lock's life, so the checks after it show that the destructor
// alone releases the lock.
TEST_F(FileIo, SecondWriterInThisProcessIsRefusedUntilRelease) {
  const std::string path = PathOf("book.xls");
  {
    xls::WriterLock lock = xls::WriterLock::Acquire(path);
    EXPECT_TRUE(lock.Held());
    ExpectLocked(path);
    // The same file by another spelling of its path.
    ExpectLocked(m_dir.string() + "/./book.xls");
    // Another thread is another writer too.
    std::thread([&] { ExpectLocked(path); }).join();
    // Other workbooks in the folder are not affected.
    EXPECT_TRUE(xls::WriterLock::Acquire(PathOf("other.xls")).Held());
  }
  EXPECT_TRUE(xls::WriterLock::Acquire(path).Held());
  // The lock acquired in the line above was a temporary and is already released here, as is the
  // one on other.xls.
  EXPECT_EQ(Listing(), std::vector<std::string>{}) << "the lock file is removed on release";
}

TEST_F(FileIo, LockMovesAndSurvivesTheAtomicSave) {
  const std::string path = PathOf("book.xls");
  xls::WriterLock outer;
  EXPECT_FALSE(outer.Held());
  {
    xls::WriterLock inner = xls::WriterLock::Acquire(path);
    // inner goes out of scope right after the move; its destructor must not release the lock that
    // outer now holds.
    outer = std::move(inner);
    EXPECT_FALSE(inner.Held());
  }
  EXPECT_TRUE(outer.Held());
  ExpectLocked(path);
  // Saving replaces the workbook's content while the lock is held, twice in a row; the lock has to
  // outlast both saves.
  xls::SaveFileAtomically(path, Text("v1"));
  xls::SaveFileAtomically(path, Text("v2"));
  ExpectLocked(path);
  outer.Release();
  EXPECT_FALSE(outer.Held());
  EXPECT_TRUE(xls::WriterLock::Acquire(path).Held());
}

// Statuses of the child: 0 when it was refused with Locked, 2 for another error, 1 when it got the
// lock.
TEST_F(FileIo, OtherProcessIsRefused) {
  const std::string path = PathOf("book.xls");
  xls::WriterLock lock = xls::WriterLock::Acquire(path);
  const int status = InChild([&] {
    try {
      xls::WriterLock::Acquire(path);
    } catch (const xls::Error& e) {
      return e.code() == ErrorCode::Locked ? 0 : 2;
    }
    return 1;
  });
  EXPECT_EQ(status, 0) << "a forked child got the lock";
  // The child inherited the parent's descriptor; its exit must not release the parent's lock.
  ExpectLocked(path);
  lock.Release();
  // After the release a child can take the lock, so the refusal above came from the held lock and
  // not from being a child.
  EXPECT_EQ(InChild([&] { return xls::WriterLock::Acquire(path).Held() ? 0 : 1; }), 0);
}

// A lock that cannot be placed is reported as Io, not as Locked, so a caller does not take a wrong
// path for a second writer.
TEST_F(FileIo, LockInAMissingFolderIsAnIoError) {
  try {
    xls::WriterLock::Acquire(PathOf("nowhere/book.xls"));
    FAIL();
  } catch (const xls::Error& e) {
    EXPECT_EQ(e.code(), ErrorCode::Io) << e.what();
  }
}

}  // namespace
