// The backup manifest: writing, reading and checking it.
#include "backup/Manifest.h"

#include <sodium.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <sstream>

#include "backup/Backup.h"
#include "platform/Files.h"

namespace transita {
namespace {

namespace fs = std::filesystem;

// Writes two lowercase digits per byte, high half first, so the byte 0xAF becomes "af". The case
// matters, because CheckBackupFolder compares checksums as plain text.
std::string Hex(const unsigned char* bytes, size_t size) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < size; ++i) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out;
}

// The text must be longer than the ending, so a file named just ".tbl" is no script and every
// script has a stem that is not empty.
bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() > end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

// Lists scripts relative to `folder`, such as "TABLES/orders.tbl", the form CheckBackupFolder
// compares with the manifest's paths. A missing subfolder adds nothing. `refused` is not cleared
// here, so the caller passes it in empty and must look at it before using the list.
std::vector<std::string> BackupScriptsIn(const std::string& folder, std::string& refused) {
  std::vector<std::string> scripts;
  const std::pair<const char*, const char*> kinds[] = {{kBackupTablesFolder, kTableScriptExtension},
                                                       {kBackupDataFolder, kDataScriptExtension},
                                                       {kBackupViewsFolder, kViewScriptExtension}};
  for (const auto& [sub, extension] : kinds) {
    std::error_code ec;
    for (fs::directory_iterator it(folder + "/" + sub, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      if (!EndsWith(name, extension)) continue;
      std::error_code inner;
      // A link is refused as well: a backup writes no links, and one planted reads another file.
      if (it->symlink_status(inner).type() != fs::file_type::regular) {
        // Only the first refused entry is kept; the scan goes on.
        if (refused.empty()) refused = "[" + it->path().string() + "] is not a regular file";
        continue;
      }
      scripts.push_back(std::string(sub) + "/" + name);
    }
  }
  // Directory order is unspecified; sorting makes the result, and the first problem
  // CheckBackupFolder reports, the same on each run.
  std::sort(scripts.begin(), scripts.end());
  return scripts;
}

// Fills in only the size and checksum, and only on success; the path and statement count stay as
// the caller set them. The file is read in blocks of 64 KiB, so memory use does not grow with the
// script.
bool MeasureScript(const std::string& path, ManifestEntry& entry, std::string& error) {
  UniqueFd fd = OpenRegularFileForReading(path, error);
  if (!fd.Valid()) return false;
  // sodium_init returns 1 when the library is already initialised, so calling it for each script
  // is fine and only a negative result is a failure.
  if (sodium_init() < 0) {
    error = "the checksum library could not start";
    return false;
  }
  crypto_hash_sha256_state state;
  crypto_hash_sha256_init(&state);
  std::vector<unsigned char> buffer(1 << 16);
  uint64_t size = 0;
  for (;;) {
    const ssize_t n = ::read(fd.Get(), buffer.data(), buffer.size());
    if (n < 0) {
      // The interrupted read delivered no bytes, so repeating it neither skips nor repeats any in
      // the hash.
      if (errno == EINTR) continue;
      error = std::strerror(errno);
      return false;
    }
    if (n == 0) break;
    crypto_hash_sha256_update(&state, buffer.data(), static_cast<unsigned long long>(n));
    // Counted from the bytes hashed, not asked from the file system, so size and checksum describe
    // the same content.
    size += static_cast<uint64_t>(n);
  }
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256_final(&state, digest);
  entry.size = size;
  entry.checksum = Hex(digest, sizeof digest);
  return true;
}

// Measures the file as it stands on disk, so the script must be in its final place and complete
// before this call. On failure `entries` is unchanged.
bool AddToManifest(std::vector<ManifestEntry>& entries, const std::string& folder, const std::string& relative,
                   uint64_t statements, std::string& error) {
  ManifestEntry entry;
  entry.path = relative;
  entry.statements = statements;
  if (!MeasureScript(folder + "/" + relative, entry, error)) {
    error = "[" + folder + "/" + relative + "]: " + error;
    return false;
  }
  // A table backed up again replaces its earlier entry, which keeps one entry per path.
  std::erase_if(entries, [&](const ManifestEntry& e) { return e.path == relative; });
  entries.push_back(std::move(entry));
  std::sort(entries.begin(), entries.end(),
            [](const ManifestEntry& a, const ManifestEntry& b) { return a.path < b.path; });
  return true;
}

// Each entry is a line of statement count, size, checksum and path, separated by single blanks.
// The path comes last so that it may itself contain blanks.
bool WriteManifest(const std::string& folder, const std::vector<ManifestEntry>& entries, std::string& error) {
  const std::string path = folder + "/" + kManifestFile;
  std::string text = std::string(kManifestHeader) + "\n";
  for (const ManifestEntry& e : entries)
    text += std::to_string(e.statements) + " " + std::to_string(e.size) + " " + e.checksum + " " + e.path + "\n";
  AtomicFileStream file = AtomicFileStream::Create(path);
  // The order matters: Commit is reached only after the whole text was accepted by fwrite.
  if (!file || std::fwrite(text.data(), 1, text.size(), file.Get()) != text.size() || !file.Commit()) {
    error = "Write [" + path + "] ERROR: " + std::strerror(errno);
    return false;
  }
  return true;
}

// An empty result has two meanings: with `error` empty there is no manifest, otherwise it could
// not be read or was malformed. A manifest with only its header gives an empty list instead.
std::optional<std::vector<ManifestEntry>> ReadManifest(const std::string& folder, std::string& error) {
  const std::string path = folder + "/" + kManifestFile;
  error.clear();
  std::error_code ec;
  // The link itself is examined, so a dangling link does not pass for an absent manifest.
  if (!fs::exists(fs::symlink_status(path, ec))) return std::nullopt;
  UniqueFd fd = OpenRegularFileForReading(path, error);
  if (!fd.Valid()) {
    error = "[" + path + "]: " + error;
    return std::nullopt;
  }
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd.Get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = "[" + path + "]: " + std::strerror(errno);
      return std::nullopt;
    }
    if (n == 0) break;
    text.append(buffer, static_cast<size_t>(n));
    // Checked after each block, so memory stays bounded even if the file is huge.
    if (text.size() > kMaxTableScriptBytes * 16) {
      error = "[" + path + "]: too long for a manifest";
      return std::nullopt;
    }
  }
  std::istringstream in(text);
  std::string line;
  if (!std::getline(in, line) || line != kManifestHeader) {
    error = "[" + path + "] line 1: not a backup manifest";
    return std::nullopt;
  }
  std::vector<ManifestEntry> entries;
  for (uint64_t number = 2; std::getline(in, line); ++number) {
    std::istringstream fields(line);
    ManifestEntry e;
    // If a number does not parse, the later extractions do nothing, and the empty checksum gets
    // the line refused below.
    fields >> e.statements >> e.size >> e.checksum;
    std::string rest;
    std::getline(fields, rest);
    if (!fields.eof() && fields.fail()) rest.clear();
    // Drops only the one separating blank; further blanks belong to the path.
    if (rest.size() > 1 && rest[0] == ' ') e.path = rest.substr(1);
    const bool inside = !e.path.empty() && e.path.find("..") == std::string::npos && e.path[0] != '/';
    // Only the checksum's length is tested here, two digits per digest byte; its value is compared
    // in CheckBackupFolder.
    if (!inside || e.checksum.size() != 2 * crypto_hash_sha256_BYTES) {
      error = "[" + path + "] line " + std::to_string(number) + ": not a manifest entry";
      return std::nullopt;
    }
    entries.push_back(std::move(e));
  }
  return entries;
}

// Returns an empty string when the folder passes, otherwise the first problem found. A folder
// without a manifest can pass too, with `hasManifest` false and `listed` untouched, after the
// pairing check alone.
std::string CheckBackupFolder(const std::string& folder, bool& hasManifest, std::vector<ManifestEntry>* listed) {
  hasManifest = false;
  std::string refused;
  const std::vector<std::string> scripts = BackupScriptsIn(folder, refused);
  if (!refused.empty()) return refused;
  const std::set<std::string> present(scripts.begin(), scripts.end());
  // Every table's rows need its definition.
  const std::string dataPrefix = std::string(kBackupDataFolder) + "/";
  for (const std::string& script : scripts) {
    if (script.compare(0, dataPrefix.size(), dataPrefix) != 0) continue;
    // "DATA/orders.data" has 16 characters; less 5 for the prefix and 5 for the extension, 6
    // remain, "orders", which needs "TABLES/orders.tbl".
    const std::string stem =
        script.substr(dataPrefix.size(), script.size() - dataPrefix.size() - std::strlen(kDataScriptExtension));
    if (!present.count(std::string(kBackupTablesFolder) + "/" + stem + kTableScriptExtension))
      return "[" + folder + "/" + script + "] has no table definition [" + folder + "/" + kBackupTablesFolder + "/" +
             stem + kTableScriptExtension + "]";
  }
  std::string error;
  const std::optional<std::vector<ManifestEntry>> entries = ReadManifest(folder, error);
  // Must come before the test for no entries, since a manifest that failed to read also gives
  // none.
  if (!error.empty()) return error;
  if (!entries) return {};
  hasManifest = true;
  std::set<std::string> inManifest;
  for (const ManifestEntry& e : *entries) {
    inManifest.insert(e.path);
    const std::string path = folder + "/" + e.path;
    // Tested before measuring, so only paths the folder scan found as regular files are opened.
    if (!present.count(e.path)) return "[" + path + "] is missing: the backup is incomplete";
    ManifestEntry found;
    if (!MeasureScript(path, found, error)) return "[" + path + "]: " + error;
    // Compared before the checksum, so a cut script is reported with both sizes.
    if (found.size != e.size)
      return "[" + path + "] holds " + std::to_string(found.size) + " bytes, the manifest says " +
             std::to_string(e.size) + ": the script was cut or changed";
    if (found.checksum != e.checksum) return "[" + path + "] does not match its checksum: the script was changed";
  }
  // The opposite direction: a script added to the folder later has no entry and fails the check.
  for (const std::string& script : scripts)
    if (!inManifest.count(script))
      return "[" + folder + "/" + script + "] is not in the backup's manifest: it was not written by this backup";
  // Reached only after every check passed, so the caller never receives entries of a refused
  // folder.
  if (listed) *listed = *entries;
  return {};
}

}  // namespace transita
