// The atomic file write every layer uses: what is replaced, what is kept, links and modes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>

#include "platform/Files.h"
#include "support/FileFaults.h"
#include "support/TempDir.h"

namespace transita {
namespace {

using ::testing::HasSubstr;
namespace fs = std::filesystem;

// Reads in binary so comparisons are byte for byte. A file that cannot be opened gives an empty
// string, so a missing file and an empty one look the same here.
std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Follows links, so a link reports its target's mode. 07777 keeps the set-user-ID, set-group-ID
// and sticky bits along with the permissions; -1 marks a failed stat and can never equal a real
// mode.
int Mode(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

// Counts hidden names too, while "." and ".." are skipped by the iterator, so one leftover
// temporary file raises the count by one.
size_t Entries(const std::string& dir) {
  return static_cast<size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

TEST(WriteFileAtomically, ReplacesKeepingTheModeAndWritesThroughALink) {
  test::TempDir dir("files");
  const std::string target = dir.File("real.cfg");
  // A FileWriteError tests true when something went wrong, so EXPECT_FALSE and ASSERT_FALSE mean
  // that the write succeeded.
  ASSERT_FALSE(WriteFileAtomically(target, "old"));
  ::chmod(target.c_str(), 0604);
  fs::create_symlink(target, dir.File("link.cfg"));
  EXPECT_FALSE(WriteFileAtomically(dir.File("link.cfg"), "new"));
  EXPECT_EQ(Contents(target), "new");
  // A rename onto the link's own path would have put a regular file in its place and left "old" in
  // the target.
  EXPECT_TRUE(fs::is_symlink(dir.File("link.cfg")));
  // 0604 is not what the common umask 022 gives a new file (0644), so a match shows that the mode
  // was carried over from the old one.
  EXPECT_EQ(Mode(target), 0604);
  EXPECT_EQ(Entries(dir.Path()), 2u);  // no temporary file left
}

TEST(WriteFileAtomically, KeepRefusesAnExistingFileAndUsesTheModeGiven) {
  test::TempDir dir("files");
  const std::string key = dir.File("secret.key");
  const AtomicWriteOptions keep{.ifExists = IfFileExists::Keep, .mode = 0600};
  EXPECT_FALSE(WriteFileAtomically(key, "first", keep));
  EXPECT_EQ(Mode(key), 0600);
  // Under Keep the taken name itself is the error: the caller gets EEXIST and the path, and can
  // tell this case from a real I/O failure.
  const FileWriteError second = WriteFileAtomically(key, "second", keep);
  ASSERT_TRUE(second);
  EXPECT_EQ(second.code, EEXIST);
  EXPECT_EQ(second.path, key);
  EXPECT_EQ(Contents(key), "first");
  EXPECT_EQ(Entries(dir.Path()), 1u);
}

TEST(WriteFileAtomically, AMissingFolderIsAnErrorThatNamesIt) {
  test::TempDir dir("files");
  const FileWriteError failed = WriteFileAtomically(dir.File("missing/x.cfg"), "x");
  ASSERT_TRUE(failed);
  // The message quotes the folder and not x.cfg, because the temporary file is made in the
  // target's own folder and that step is the one that fails.
  EXPECT_THAT(failed.Message(), HasSubstr("cannot create a temporary file in '" + dir.File("missing") + "'"));
}

TEST(UniqueFile, CloseReportsAndEmptiesTheHandle) {
  test::TempDir dir("files");
  UniqueFile file = UniqueFile::Open(dir.File("a.txt"), "wb");
  ASSERT_TRUE(file);
  std::fputs("text", file.Get());
  // Moving hands over the open stream and leaves the source empty, so only one of the two handles
  // can close it.
  UniqueFile moved = std::move(file);
  EXPECT_FALSE(file);
  EXPECT_TRUE(moved.Close());
  // The first Close emptied the handle, so a second one has nothing to close and returns false.
  EXPECT_FALSE(moved.Close());
  // Read only after Close: stdio may hold the text in its buffer until the stream is flushed.
  EXPECT_EQ(Contents(dir.File("a.txt")), "text");
  EXPECT_FALSE(UniqueFile::Open(dir.File("missing/a.txt"), "wb"));
}

TEST(UniqueFile, CreatePrivateIsForTheUserOnlyEvenOverAnOpenFile) {
  test::TempDir dir("files");
  const std::string fresh = dir.File("new.data"), wide = dir.File("wide.data");
  // The old text is longer than "rows", so opening without truncating would leave its tail behind
  // and fail the comparison below.
  std::ofstream(wide) << "old rows, longer than the new ones";
  ::chmod(wide.c_str(), 0644);
  for (const std::string& path : {fresh, wide}) {
    UniqueFile file = UniqueFile::CreatePrivate(path);
    ASSERT_TRUE(file) << path;
    std::fputs("rows", file.Get());
    EXPECT_TRUE(file.Close());
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The wide file started at 0644, so its mode has to be narrowed explicitly: a creation mode
    // has no effect on a file that already exists.
    EXPECT_EQ(st.st_mode & 07777, 0600u) << path;
    EXPECT_EQ(Contents(path), "rows");
  }
  EXPECT_FALSE(UniqueFile::CreatePrivate(dir.File("missing/a.data")));
}

constexpr uid_t kNobody = 65534;

// What a replace must leave alone: the file or node stays byte for byte (and node for node)
// as it was, the error names it and says why, and no temporary file is left.
TEST(WriteFileAtomically, RefusesAFileTheUserMayNotReplace) {
  // make builds the node at the given path; reason is the exact text expected both from
  // WhyNotReplaceable and at the end of the write's message.
  struct Case {
    const char* what;
    std::function<void(const std::string&)> make;
    const char* reason;
  };
  const Case cases[] = {
      {"mode 0444",
       [](const std::string& p) {
         std::ofstream(p) << "old";
         ::chmod(p.c_str(), 0444);
       },
       "it is read-only (mode 0444)"},
      {"mode 0555",
       [](const std::string& p) {
         std::ofstream(p) << "old";
         ::chmod(p.c_str(), 0555);
       },
       "it is read-only (mode 0555)"},
      {"another user's",
       [](const std::string& p) {
         std::ofstream(p) << "old";
         ::chmod(p.c_str(), 0666);
         // Mode 0666 has the owner's write bit, so ownership alone causes this refusal. Giving a
         // file away needs privilege such as root's; without it this assertion fails.
         ASSERT_EQ(::chown(p.c_str(), kNobody, static_cast<gid_t>(-1)), 0);
       },
       "it belongs to another user (uid 65534)"},
      {"a FIFO", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, "it is not a regular file"},
      {"a folder", [](const std::string& p) { fs::create_directory(p); }, "it is not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh folder for each case, so that the count of one at the end can only be the node
    // itself.
    test::TempDir dir("files");
    const std::string path = dir.File("book.xls");
    c.make(path);
    struct stat before {};
    // lstat describes the node itself without following a link, and without opening it, which
    // matters for the FIFO.
    ASSERT_EQ(::lstat(path.c_str(), &before), 0);
    EXPECT_EQ(WhyNotReplaceable(path), c.reason);
    // Run aside, so that a write that opened the FIFO would fail the test instead of hanging it.
    auto write = std::async(std::launch::async, [&] { return WriteFileAtomically(path, "new"); });
    ASSERT_EQ(write.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    const FileWriteError failed = write.get();
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed.Message(), "cannot replace '" + path + "': " + c.reason);
    struct stat after {};
    ASSERT_EQ(::lstat(path.c_str(), &after), 0);
    // Writing by rename would put a new inode at this path, so an equal inode shows that the node
    // was never swapped, even for one with the same mode and owner.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_uid, before.st_uid);
    // Only regular files are read back: opening a FIFO for reading would block with no writer, and
    // a folder has no bytes to compare.
    if (S_ISREG(before.st_mode)) {
      EXPECT_EQ(Contents(path), "old");
    }
    EXPECT_EQ(Entries(dir.Path()), 1u);
  }
}

TEST(WriteFileAtomically, AReplacedFileKeepsItsGroupAndADanglingLinkIsWrittenThrough) {
  test::TempDir dir("files");
  const std::string shared = dir.File("shared.xls");
  std::ofstream(shared) << "old";
  ::chmod(shared.c_str(), 0664);
  // The uid of -1 leaves the owner as it is. Only the group changes, so the file is not refused as
  // another user's.
  ASSERT_EQ(::chown(shared.c_str(), static_cast<uid_t>(-1), kNobody), 0);
  EXPECT_FALSE(WriteFileAtomically(shared, "new"));
  struct stat st {};
  ASSERT_EQ(::stat(shared.c_str(), &st), 0);
  // A newly created file normally takes the group of the process or of the folder, so the old
  // group has to be set on the replacement.
  EXPECT_EQ(st.st_gid, kNobody);
  EXPECT_EQ(st.st_mode & 07777, 0664u);
  EXPECT_EQ(Contents(shared), "new");

  // The link names where the file is to be: it is created there, and the link stays a link.
  fs::create_directory(dir.File("real"));
  fs::create_symlink("real/later.xls", dir.File("link.xls"));
  // The relative target is resolved against the link's folder, not the working directory.
  // canonical() is applied to the expected folder because the temporary path may itself run
  // through links.
  EXPECT_EQ(ResolveLinkedPath(dir.File("link.xls")), fs::canonical(dir.Path()).string() + "/real/later.xls");
  // An empty reason means the path may be written; a target that does not exist yet is no
  // obstacle.
  EXPECT_EQ(WhyNotReplaceable(dir.File("link.xls")), "");
  EXPECT_FALSE(WriteFileAtomically(dir.File("link.xls"), "through the link"));
  EXPECT_TRUE(fs::is_symlink(dir.File("link.xls")));
  EXPECT_EQ(Contents(dir.File("real/later.xls")), "through the link");
}

// Each failing call of a save: the old file stays whole, the error names the step and the
// system's reason, and the temporary file is gone. A short write is no failure.
TEST(WriteFileAtomically, AFailingSystemCallKeepsTheOldFile) {
  // nth picks which call of that kind fails, counted from Arm. The second Fsync is the one for the
  // folder, after the rename.
  struct Case {
    test::FaultCall call;
    int error;
    int nth;
    const char* message;  // how the error starts; empty: the write succeeds
  };
  const Case cases[] = {
      {test::FaultCall::Write, ENOSPC, 1, "cannot write"},
      {test::FaultCall::Write, EIO, 3, "cannot write"},
      {test::FaultCall::ShortWrite, 0, 1, ""},
      {test::FaultCall::Fsync, EIO, 1, "cannot flush"},
      {test::FaultCall::Rename, EIO, 1, "cannot replace"},
      {test::FaultCall::Fsync, EIO, 2, "cannot flush the folder"},  // the new file is in place
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(test::FaultCallName(c.call)) + " #" + std::to_string(c.nth));
    test::TempDir dir("files");
    const std::string path = dir.File("book.xls");
    std::ofstream(path) << "the old contents";
    const std::string big(100000, 'n');
    const std::span<const uint8_t> piece(reinterpret_cast<const uint8_t*>(big.data()), big.size());
    // Three views of one buffer make a 300000-byte file without three copies. big must outlive the
    // write, since spans own nothing.
    const std::span<const uint8_t> pieces[] = {piece, piece, piece};
    FileWriteError failed;
    {
      test::FileFaults faults(c.call, c.error);
      // Armed only after the old file is written, and the scope closes before the checks, so the
      // faults cannot hit the test's own file access.
      faults.Arm(c.nth);
      failed = WriteFileAtomically(path, pieces);
      // Without this a case could pass although its fault was never reached, for example if fewer
      // than three writes were made.
      EXPECT_GE(faults.Failures(), 1);
    }
    EXPECT_EQ(Entries(dir.Path()), 1u);
    // The new contents are expected when nothing fails (the short write) or when only the folder
    // flush fails. Fsync #1 comes before the rename, so it gives false and the old text stays.
    const bool inPlace = *c.message == '\0' || (c.call == test::FaultCall::Fsync && c.nth == 2);
    EXPECT_EQ(Contents(path), inPlace ? big + big + big : "the old contents");
    if (*c.message == '\0') {
      EXPECT_FALSE(failed) << failed.Message();
      continue;
    }
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed.code, c.error);
    // The added " '" keeps the two flush errors apart: "cannot flush '" does not match "cannot
    // flush the folder '".
    EXPECT_THAT(failed.Message(), ::testing::StartsWith(std::string(c.message) + " '"));
    EXPECT_THAT(failed.Message(), HasSubstr(std::strerror(c.error)));
  }
}

TEST(RemoveStaleTemporaryFiles, RemovesOnlyThisFilesOldTemporaries) {
  test::TempDir dir("files");
  const std::string book = dir.Write("book.xls", "book");
  // Only the first two names are this file's temporaries: a leading dot, the full name, ".tmp-"
  // and exactly six letters or digits. The others belong to another file, have three or seven
  // characters, contain a dot, lack the leading dot or are a lock.
  for (const char* name : {".book.xls.tmp-a1B2c3", ".book.xls.tmp-ZZZZZZ", ".other.xls.tmp-a1B2c3", ".book.xls.tmp-abc",
                           ".book.xls.tmp-abcdefg", ".book.xls.tmp-ab.def", "book.xls.tmp-a1B2c3", ".book.xls.lock"})
    dir.Write(name, "x");
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  // The limit is in nanoseconds since the epoch. One second ahead of now makes the files just
  // written count as old.
  const int64_t later = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count() + 1000000000;
  // Nothing changed before a moment long ago is stale.
  EXPECT_EQ(RemoveStaleTemporaryFiles(book, 1000000000), 0u);
  // The book and eight other names make nine; removing the two matches leaves seven below.
  EXPECT_EQ(Entries(dir.Path()), 9u);
  EXPECT_EQ(RemoveStaleTemporaryFiles(book, later), 2u);
  EXPECT_FALSE(fs::exists(dir.File(".book.xls.tmp-a1B2c3")));
  EXPECT_FALSE(fs::exists(dir.File(".book.xls.tmp-ZZZZZZ")));
  EXPECT_EQ(Entries(dir.Path()), 7u);
}

TEST(OpenRegularFileForReading, RefusesAFifoWithoutWaitingForAWriter) {
  test::TempDir dir("files");
  const std::string fifo = dir.File("pipe.xls");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // A plain blocking open of a FIFO for reading waits until some process opens it for writing, so
  // the call runs on another thread with a time limit.
  auto open = std::async(std::launch::async, [&] {
    std::string error;
    const bool opened = OpenRegularFileForReading(fifo, error).Valid();
    return std::make_pair(opened, error);
  });
  ASSERT_EQ(open.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(open.get(), std::make_pair(false, std::string("not a regular file")));
  std::string error;
  EXPECT_TRUE(OpenRegularFileForReading(dir.Write("a.xls", "a"), error).Valid());
  EXPECT_FALSE(OpenRegularFileForReading(dir.File("missing.xls"), error).Valid());
  // A missing file gives the bare system text, while a wrong kind of file gives a reason of its
  // own.
  EXPECT_EQ(error, std::strerror(ENOENT));
}

}  // namespace
}  // namespace transita
