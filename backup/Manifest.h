// The mark of a complete backup: the file MANIFEST in a backup folder, written after every
// script of the backup is in place, lists each script with its statements, size and checksum
// (SHA-256). A restore checks the folder against it before it writes anything, so a script cut
// short, changed, left out or added later is refused instead of restored in part. A folder
// without a manifest is a backup made before manifests were written; a restore takes it with a
// warning. Thread: any; a folder is written by one task at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace transita {

inline constexpr const char* kManifestFile = "MANIFEST";
inline constexpr const char* kManifestHeader = "transita backup manifest 1";
// The longest statement a restore reads from a data script: a row of 256 cells of 32,767
// characters, each quote doubled, fits.
inline constexpr uint64_t kMaxScriptStatementBytes = uint64_t{32} << 20;
// The largest table definition (.tbl) a restore reads.
inline constexpr uint64_t kMaxTableScriptBytes = 1 << 20;

struct ManifestEntry {
  std::string path;  // relative to the backup folder: "TABLES/<t>.tbl", "DATA/<t>.data"
  uint64_t statements = 0;
  uint64_t size = 0;
  std::string checksum;  // SHA-256, hexadecimal
};

// The script files of the backup in `folder` (TABLES/*.tbl, DATA/*.data, VIEWS/*.vw) as paths
// relative to it, in name order; `refused` names the first of them that is not a regular file
// (a FIFO, a folder, a link) and is left out.
std::vector<std::string> BackupScriptsIn(const std::string& folder, std::string& refused);

// The size and checksum of the regular file `path` into `entry`; false with `error` set (a
// file that is not a regular file, or cannot be read).
bool MeasureScript(const std::string& path, ManifestEntry& entry, std::string& error);

// Adds (or replaces) the entry for `relative` below `folder`, measured from the file now.
bool AddToManifest(std::vector<ManifestEntry>& entries, const std::string& folder, const std::string& relative,
                   uint64_t statements, std::string& error);

// Writes `folder`/MANIFEST atomically (never through a link); false with `error` set.
bool WriteManifest(const std::string& folder, const std::vector<ManifestEntry>& entries, std::string& error);

// The entries of `folder`/MANIFEST; nullopt with `error` empty when there is none, nullopt
// with `error` set when it cannot be read or is not a manifest.
std::optional<std::vector<ManifestEntry>> ReadManifest(const std::string& folder, std::string& error);

// Why the backup in `folder` must not be restored; empty when it may. Every script must have
// its table definition (DATA/<t>.data beside TABLES/<t>.tbl) and be a regular file; with a
// manifest every script listed must be there with its size and checksum and every script there
// must be listed. `hasManifest` tells the caller whether the folder had one.
std::string CheckBackupFolder(const std::string& folder, bool& hasManifest,
                              std::vector<ManifestEntry>* entries = nullptr);

}  // namespace transita
