// The stored password's protection: round trips, plain values passing through, tampering and a
// foreign key detected, the key file created private and only once.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/PasswordProtection.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using namespace transita;

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

using test::ScopedEnv;

// Binary, because the key file holds raw bytes. An unreadable file gives an empty string.
std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Points the key path into a temporary folder of its own for each test, so no test touches the
// user's real key. The "keys" folder is not created here: the first protected password has to
// create it along with the key.
class PasswordProtectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = m_tmp.Path();
    m_keyFile = (m_dir / "keys" / "secret.key").string();
    m_env.emplace("TRANSITA_KEY_FILE", m_keyFile);
  }
  void TearDown() override { m_env.reset(); }

  // A failure is recorded but does not stop the test; the caller then goes on with an empty
  // string.
  std::string Protect(const std::string& plain) {
    std::string error;
    auto stored = ProtectSecret(plain, &error);
    EXPECT_TRUE(stored) << error;
    return stored.value_or("");
  }

  test::TempDir m_tmp{"pwprot"};
  fs::path m_dir;
  std::string m_keyFile;
  // Optional so that SetUp can fill it once the path is known, and a test can drop the override
  // early.
  std::optional<ScopedEnv> m_env;
};

TEST_F(PasswordProtectionTest, RoundTripsAndNeverStoresTheClearText) {
  // One case begins with the mark itself and must still be encrypted, not taken as already
  // protected. The last gives its length, 10, since a plain literal would end at the embedded NUL.
  const std::string cases[] = {
      "a",
      "s3cret",
      "pässwörd 密码 パスワード",
      "semi;colon=equals}brace{",
      "enc1:looks-protected",
      std::string(300, 'x'),
      std::string("nul\0inside", 10),
  };
  for (const auto& plain : cases) {
    const std::string stored = Protect(plain);
    EXPECT_TRUE(IsProtectedSecret(stored)) << stored;
    if (plain.size() >= 6) {  // a shorter text may turn up in random base64 by chance
      EXPECT_THAT(stored, Not(HasSubstr(plain))) << "clear text inside " << stored;
    }
    // The stored text must fit on a single line, so the base64 may not be wrapped.
    EXPECT_EQ(stored.find_first_of("\r\n"), std::string::npos);
    std::string error;
    auto back = UnprotectSecret(stored, &error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(*back, plain);
  }
  // A fresh nonce every time: the same password never gives the same text twice.
  EXPECT_NE(Protect("same"), Protect("same"));
}

TEST_F(PasswordProtectionTest, EmptyPasswordStaysEmptyAndCreatesNoKey) {
  // An empty password is returned before any key is needed, which is why no key file appears.
  EXPECT_EQ(Protect(""), "");
  EXPECT_FALSE(fs::exists(m_keyFile));
  EXPECT_EQ(UnprotectSecret("").value_or("?"), "");
}

TEST_F(PasswordProtectionTest, PlainTextPassesThroughWithoutAKey) {
  // Only a lower-case "enc1:" at the very start marks a protected value; each of these misses it
  // by case, by a leading blank, by the colon or altogether. They come back unchanged, and no key
  // is created for them.
  for (const std::string plain :
       {"hunter2", "ENC1:upper-case mark is no mark", " enc1:leading blank", "enc1", "密码"}) {
    EXPECT_FALSE(IsProtectedSecret(plain));
    EXPECT_EQ(UnprotectSecret(plain).value_or("?"), plain);
  }
  EXPECT_FALSE(fs::exists(m_keyFile));
}

TEST_F(PasswordProtectionTest, TamperingIsDetected) {
  const std::string stored = Protect("correct horse battery staple");
  const std::string body = stored.substr(5);
  // Always changes the character and keeps it within the base64 alphabet, so the text still
  // decodes and the damage has to be caught by the authentication check. Offsets count the five
  // characters of "enc1:"; the 24-byte nonce takes 24 * 4 / 3 = 32 characters, so the MAC starts
  // at 37 and the flip lands on 39.
  auto flip = [&](size_t pos) {
    std::string t = stored;
    t[pos] = t[pos] == 'A' ? 'B' : 'A';
    return t;
  };
  const std::string cases[] = {
      "enc1:",
      "enc1:not base64 at all!",
      "enc1:AAAA",
      stored.substr(0, stored.size() - 4),  // cut short
      stored + "AAAA",                      // bytes appended
      flip(6),                              // in the nonce
      flip(5 + 24 * 4 / 3 + 2),             // in the MAC
      flip(stored.size() - 3),              // in the ciphertext
      "enc1:" + std::string(body.rbegin(), body.rend()),
  };
  for (const auto& bad : cases) {
    std::string error;
    EXPECT_FALSE(UnprotectSecret(bad, &error)) << bad;
    EXPECT_FALSE(error.empty()) << bad;
    // The error text may reach a log or the screen, so it must not carry any of the password.
    EXPECT_THAT(error, Not(HasSubstr("correct horse")));
  }
  // The mark alone is refused before anything is decoded (no buffer to decode into).
  std::string error;
  EXPECT_FALSE(UnprotectSecret("enc1:", &error));
  EXPECT_THAT(error, HasSubstr("empty"));
}

TEST_F(PasswordProtectionTest, KeyFileIsCreatedPrivateOnceAndKept) {
  const std::string stored = Protect("pw");
  struct stat info {};
  ASSERT_EQ(::stat(m_keyFile.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(info.st_size, 32);
  ASSERT_EQ(::stat(fs::path(m_keyFile).parent_path().c_str(), &info), 0);
  // The folder made for the key is closed to other users as well, not only the file.
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  const std::string key = ReadAll(m_keyFile);
  Protect("another");
  // Replacing the key would make every password stored earlier unreadable, so a later call has to
  // reuse it.
  EXPECT_EQ(ReadAll(m_keyFile), key);
  EXPECT_EQ(UnprotectSecret(stored).value_or("?"), "pw");
  // No temporary file is left beside the key.
  EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(m_keyFile).parent_path()), {}), 1);
}

TEST_F(PasswordProtectionTest, ThreadsCreatingTheKeyAtOnceAgreeOnOne) {
  // Sized before the threads start and never resized, so each thread writes its own element
  // without a lock.
  std::vector<std::string> stored(8);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < stored.size(); ++i)
    threads.emplace_back([&stored, i] { stored[i] = ProtectSecret("pw" + std::to_string(i)).value_or(""); });
  for (auto& t : threads) t.join();
  // A thread that encrypted with a key other than the one left on disk would fail here, since all
  // eight texts are read back with that single file.
  for (size_t i = 0; i < stored.size(); ++i)
    EXPECT_EQ(UnprotectSecret(stored[i]).value_or("?"), "pw" + std::to_string(i));
}

TEST_F(PasswordProtectionTest, AnotherKeyOrAMissingKeyFails) {
  const std::string stored = Protect("mine");
  {
    // Overrides the fixture's variable only inside this block. The last check of the test relies
    // on the first key path being back.
    ScopedEnv other("TRANSITA_KEY_FILE", (m_dir / "other.key").string());
    // Creates a valid key at the other path, so the failure below comes from the wrong key and not
    // from a missing one.
    Protect("creates the other key");
    std::string error;
    EXPECT_FALSE(UnprotectSecret(stored, &error));
    EXPECT_THAT(error, HasSubstr("cannot be decrypted"));
  }
  {
    const std::string missing = (m_dir / "missing.key").string();
    ScopedEnv none("TRANSITA_KEY_FILE", missing);
    std::string error;
    // Decrypting reports a missing key instead of making one: a new key could not open the old
    // text anyway.
    EXPECT_FALSE(UnprotectSecret(stored, &error));
    EXPECT_THAT(error, HasSubstr("missing"));
    EXPECT_FALSE(fs::exists(missing)) << "reading must never create a key";
  }
  EXPECT_EQ(UnprotectSecret(stored).value_or("?"), "mine");
}

TEST_F(PasswordProtectionTest, DamagedKeyFileIsReportedAndKept) {
  // An output stream does not create folders, so the key's folder has to exist before the short
  // file is written.
  fs::create_directories(fs::path(m_keyFile).parent_path());
  { std::ofstream(m_keyFile) << "short"; }
  std::string error;
  // "short" is 5 bytes where a key has 32. It is left in place, not overwritten with a new key.
  EXPECT_FALSE(ProtectSecret("pw", &error));
  EXPECT_THAT(error, HasSubstr("damaged"));
  EXPECT_EQ(ReadAll(m_keyFile), "short");
}

TEST_F(PasswordProtectionTest, KeyPathFollowsTheEnvironment) {
  // The fixture's override would otherwise decide the path in every case.
  m_env.reset();
  struct Case {
    // The key file variable wins, then XDG_CONFIG_HOME, then .config under HOME. An empty key file
    // variable counts as not given, and a relative XDG path is passed over in favour of HOME.
    std::optional<std::string> keyFile, xdg, home;
    std::string expected;
  } cases[] = {
      {"/k/secret.key", "/xdg", "/home/u", "/k/secret.key"},
      {"", "/xdg", "/home/u", "/xdg/transita/secret.key"},
      {std::nullopt, std::nullopt, "/home/u", "/home/u/.config/transita/secret.key"},
      {std::nullopt, "relative/xdg", "/home/u", "/home/u/.config/transita/secret.key"},
  };
  for (const auto& c : cases) {
    ScopedEnv keyFile("TRANSITA_KEY_FILE", c.keyFile);
    ScopedEnv xdg("XDG_CONFIG_HOME", c.xdg);
    ScopedEnv home("HOME", c.home);
    EXPECT_EQ(SecretKeyPath(), c.expected);
  }
}

}  // namespace
