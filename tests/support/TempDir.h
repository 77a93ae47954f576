// A private folder for one test: made fresh below the system's temporary folder and removed
// with everything in it when the object goes. Header only, so any test target may use it.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace transita::test {

class TempDir {
 public:
  // The folder's name starts with `prefix`.
  explicit TempDir(const std::string& prefix = "transita") {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot create a folder like " + pattern);
    m_path = pattern;
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
  }

  // The folder, without a trailing '/'.
  const std::string& Path() const { return m_path; }
  // A file or folder in it.
  std::string File(const std::string& name) const { return m_path + "/" + name; }
  std::string operator/(const std::string& name) const { return File(name); }

  // Writes `contents` to the file `name` in it (folders made as needed); returns its path.
  std::string Write(const std::string& name, const std::string& contents) const {
    const std::string path = File(name);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << contents;
    return path;
  }

 private:
  std::string m_path;
};

}  // namespace transita::test
