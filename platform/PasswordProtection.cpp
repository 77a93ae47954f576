// The stored password's protection with a per-user key and libsodium's secretbox; see
// PasswordProtection.h.
#include "platform/PasswordProtection.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/Files.h"
#include "platform/SettingsLocation.h"

namespace transita {

namespace {

namespace fs = std::filesystem;

using Key = std::array<unsigned char, crypto_secretbox_KEYBYTES>;

// Wipes the key from memory when it goes out of scope.
struct KeyHolder {
  Key key{};
  // Runs on early returns too, so bytes that ReadKey placed before failing partway are cleared as
  // well.
  ~KeyHolder() { sodium_memzero(key.data(), key.size()); }
};

// sodium_init gives 0 on the first start and 1 when the library already runs, so only a negative
// result is a failure. The static makes the call once, even with several threads arriving
// together, and a failure is remembered until the process ends.
bool SodiumReady(std::string* error) {
  static const bool ready = sodium_init() >= 0;
  if (!ready && error != nullptr) *error = "the cryptography library (libsodium) cannot start";
  return ready;
}

void SetError(std::string* error, std::string text) {
  if (error != nullptr) *error = std::move(text);
}

std::string ErrnoText(int code) { return std::error_code(code, std::system_category()).message(); }

enum class ReadResult { Ok, Missing, Failed };

// Reads the key file at `path` into `key`.
ReadResult ReadKey(const std::string& path, Key& key, std::string* error) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.Get() < 0) {
    const int code = errno;
    // Only an absent file counts as Missing, the one result that lets LoadKey create a key. A file
    // that exists but cannot be opened is Failed, so no new key is attempted in its place.
    if (code == ENOENT) return ReadResult::Missing;
    SetError(error, "the key file " + path + " cannot be read: " + ErrnoText(code));
    return ReadResult::Failed;
  }
  struct stat info {};
  // Checked on the open descriptor, so the file measured is the very one read below.
  if (::fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size != static_cast<off_t>(key.size())) {
    SetError(error,
             "the key file " + path + " is damaged: it must hold exactly " + std::to_string(key.size()) + " bytes");
    return ReadResult::Failed;
  }
  size_t done = 0;
  while (done < key.size()) {
    const ssize_t n = ::read(fd.Get(), key.data() + done, key.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A read of 0 means the file became shorter after the size check; errno is not set then, so
      // EIO supplies the message.
      SetError(error, "the key file " + path + " cannot be read: " + ErrnoText(n < 0 ? errno : EIO));
      return ReadResult::Failed;
    }
    done += static_cast<size_t>(n);
  }
  return ReadResult::Ok;
}

// Creates the key file with a new random key: written to a private temporary file first and
// then linked into place, so a reader never sees a half-written key and two creators agree on
// one key (the second one reads the first one's).
bool CreateKey(const std::string& path, Key& key, std::string* error) {
  const fs::path file(path);
  // A bare file name has no parent path and belongs to the working directory.
  const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
  std::error_code ec;
  if (!fs::exists(folder, ec)) {
    if (folder.has_parent_path()) fs::create_directories(folder.parent_path(), ec);
    // Only the last folder is made here, with mode 0700; its ancestors get the default mode.
    // EEXIST is accepted because another creator may have made the folder since the check. If the
    // ancestors could not be created, this mkdir fails and reports it.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
      SetError(error, "the folder " + folder.string() + " of the key file cannot be created: " + ErrnoText(errno));
      return false;
    }
  }
  randombytes_buf(key.data(), key.size());
  const std::span<const uint8_t> pieces[] = {{key.data(), key.size()}};
  const FileWriteError written =
      WriteFileAtomically(path, pieces, AtomicWriteOptions{.ifExists = IfFileExists::Keep, .mode = 0600});
  if (!written) return true;
  // Another creator was first: its key replaces the random bytes already in `key`. The path is
  // compared because EEXIST about a different path does not mean that a key file is there to read.
  if (written.code == EEXIST && written.path == path) return ReadKey(path, key, error) == ReadResult::Ok;
  SetError(error, "the key file " + path + " cannot be created: " + written.Message());
  return false;
}

// ProtectSecret passes create = true, UnprotectSecret false: a fresh random key could not open a
// value that already exists.
bool LoadKey(bool create, Key& key, std::string* error) {
  const std::string path = SecretKeyPath();
  switch (ReadKey(path, key, error)) {
    case ReadResult::Ok:
      return true;
    case ReadResult::Failed:
      return false;
    case ReadResult::Missing:
      break;
  }
  if (!create) {
    SetError(error, "the key file " + path + " is missing (the password was protected with another key)");
    return false;
  }
  return CreateKey(path, key, error);
}

}  // namespace

std::string SecretKeyPath() {
  // A variable set to an empty text counts as not set.
  if (const char* file = std::getenv("TRANSITA_KEY_FILE"); file != nullptr && *file != '\0') return file;
  return UserConfigHome() + "/transita/secret.key";
}

bool IsProtectedSecret(const std::string& stored) {
  // The sizeof includes the closing NUL, hence the - 1: five characters are compared. A shorter
  // text compares unequal and gives false.
  return stored.compare(0, sizeof kProtectedMark - 1, kProtectedMark) == 0;
}

std::optional<std::string> ProtectSecret(const std::string& plain, std::string* error) {
  if (plain.empty()) return std::string();
  if (!SodiumReady(error)) return std::nullopt;
  KeyHolder holder;
  if (!LoadKey(true, holder.key, error)) return std::nullopt;

  // Layout: nonce (24 bytes), authentication tag (16), ciphertext (as long as the password). An
  // 8-character password gives 48 bytes. UnprotectSecret relies on this order.
  std::vector<unsigned char> box(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size());
  unsigned char* nonce = box.data();
  // A new nonce for each call: secretbox must not use one twice with the same key. It also makes
  // the same password give a different text each time.
  randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(box.data() + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char*>(plain.data()),
                        plain.size(), nonce, holder.key.data());

  std::string text(sodium_base64_ENCODED_LEN(box.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), box.data(), box.size(), sodium_base64_VARIANT_ORIGINAL);
  // The encoded length counts a closing NUL, which is cut off here: 48 bytes need 65 characters,
  // of which 64 stay.
  text.resize(std::strlen(text.c_str()));
  return kProtectedMark + text;
}

std::optional<std::string> UnprotectSecret(const std::string& stored, std::string* error) {
  // Comes before the mark is looked at, since a password stored in plain text is a secret in
  // memory too.
  if (!stored.empty()) MarkProcessHoldingSecret();
  if (!IsProtectedSecret(stored)) return stored;
  const std::string encoded = stored.substr(sizeof kProtectedMark - 1);
  // Nothing after the mark: there is no buffer to decode into.
  if (encoded.empty()) {
    SetError(error, "the protected password is empty (the mark is followed by nothing)");
    return std::nullopt;
  }
  if (!SodiumReady(error)) return std::nullopt;

  // Base64 decodes to fewer bytes than it has characters, so this size is enough.
  std::vector<unsigned char> box(encoded.size());
  size_t length = 0;
  const char* end = nullptr;
  // With `end` given, decoding stops at the first foreign character without failing, so `end` must
  // be compared with the end of the text to catch trailing characters. The minimum length of 40
  // keeps the two subtractions below from wrapping around.
  if (sodium_base642bin(box.data(), box.size(), encoded.data(), encoded.size(), nullptr, &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != encoded.data() + encoded.size() || length < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) {
    SetError(error, "the protected password is damaged (it is not a complete protected value)");
    return std::nullopt;
  }

  KeyHolder holder;
  if (!LoadKey(false, holder.key, error)) return std::nullopt;
  const size_t cipherLength = length - crypto_secretbox_NONCEBYTES;
  // For the 48-byte example: 48 - 24 leaves 24 bytes of tag and ciphertext, and 24 - 16 leaves the
  // 8 characters.
  std::string plain(cipherLength - crypto_secretbox_MACBYTES, '\0');
  // The tag is verified before anything is decrypted, so a changed byte or a wrong key gives an
  // error and not a garbled password.
  if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()),
                                 box.data() + crypto_secretbox_NONCEBYTES, cipherLength, box.data(),
                                 holder.key.data()) != 0) {
    SetError(error,
             "the protected password cannot be decrypted: it was changed, or protected with "
             "another key than " +
                 SecretKeyPath());
    return std::nullopt;
  }
  return plain;
}

void MarkProcessHoldingSecret() { ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0); }

void WipeSecret(std::string& secret) {
  // Must precede clear(), which only sets the length to zero and leaves the characters in the
  // buffer.
  if (!secret.empty()) sodium_memzero(secret.data(), secret.size());
  secret.clear();
}

}  // namespace transita
