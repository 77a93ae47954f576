// Protection of the stored password: stands in for the per-user data-protection service. A
// per-user secret key (32 random bytes, created on first use with mode 0600) encrypts the
// password with authenticated encryption (libsodium's secretbox: XSalsa20 and Poly1305); the
// stored text is the mark "enc1:" followed by the base64 of the nonce and the ciphertext.
// The key lives in $TRANSITA_KEY_FILE when set (tests), else $XDG_CONFIG_HOME/transita/secret.key,
// else ~/.config/transita/secret.key. Nothing here logs or shows a secret.
// Thread: any; creating the key is safe against other threads and processes doing the same.
#pragma once

#include <optional>
#include <string>

namespace transita {

// The mark that opens a protected value.
inline constexpr char kProtectedMark[] = "enc1:";

// The path of the per-user key file by the rule above (the file need not exist).
std::string SecretKeyPath();

// True when `stored` carries the mark of the protected form.
bool IsProtectedSecret(const std::string& stored);

// Returns the protected form of `plain` ("enc1:" + base64), or nothing when the key cannot be
// read or created (the reason in *error, without the secret). An empty password stays empty:
// there is nothing to hide, and no key is created for it.
std::optional<std::string> ProtectSecret(const std::string& plain, std::string* error = nullptr);

// Returns the password that `stored` holds. A text without the mark is a password stored in
// plain text (an older file) and comes back as it is. A marked text that is damaged, was
// tampered with, or was protected with another key gives nothing (the reason in *error).
// Never creates a key.
std::optional<std::string> UnprotectSecret(const std::string& stored, std::string* error = nullptr);

// Makes the process one that holds a password: from now on it is not dumpable
// (prctl(PR_SET_DUMPABLE, 0)), so no core image of it is written and other processes of the
// user cannot read its memory. Called wherever a password enters the process (UnprotectSecret,
// a data source given one); it stays so until the process ends. Thread: any.
void MarkProcessHoldingSecret();

// Overwrites every byte of `secret` with zeros (sodium_memzero, which the compiler does not
// leave out) and empties it. Thread: the caller's, on its own string.
void WipeSecret(std::string& secret);

}  // namespace transita
