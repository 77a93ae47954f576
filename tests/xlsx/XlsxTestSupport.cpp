// Running other programs on the library's workbooks.
#include "xlsx/XlsxTestSupport.h"

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace xlsx::test {

// Runs outside programs through the shell and gives their output back as strings. Run is the base:
// it takes a whole command line and returns captured standard output with the exit status, and the
// module, program and tool helpers build their command lines for it, passing their variable parts
// through Quote. The two sheet readers ignore the converter's status and judge only by the CSV
// files they find in the caller's directory afterwards.
std::string Quote(const std::string& s) {
  std::string out = "'";
  // The shell allows no escape inside single quotes, so a quote closes the text, adds an escaped
  // quote and opens it again: it's becomes 'it'\''s'.
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

CommandResult Run(const std::string& command) {
  CommandResult r;
  FILE* p = ::popen(command.c_str(), "r");
  // The defaults stand here: status -1 and no output.
  if (!p) return r;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
  const int status = ::pclose(p);
  // A command ended by a signal has no exit code and gives -1, so a test for 0 fails for it too.
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

bool HavePythonModule(const std::string& module) {
  return Run("/usr/bin/python3 -c " + Quote("import " + module) + " 2>/dev/null").status == 0;
}

bool HaveProgram(const std::string& program) {
  return Run("command -v " + Quote(program) + " >/dev/null 2>&1").status == 0;
}

CommandResult Tools(const std::string& arguments) {
  return Run("/usr/bin/python3 " + Quote(XLSX_TOOLS) + " " + arguments + " 2>&1");
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

std::vector<std::string> OpenpyxlFacts(const std::string& path) { return Lines(Tools("read " + Quote(path)).output); }

namespace {

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

std::vector<std::string> SsconvertSheets(const std::string& path, const std::string& dir) {
  namespace fs = std::filesystem;
  fs::create_directories(dir);
  Run("ssconvert -S --export-type=Gnumeric_stf:stf_csv " + Quote(path) + " " + Quote(dir + "/sheet.%n.csv") +
      " >/dev/null 2>&1");
  std::vector<std::string> out;
  // Sheets are numbered from 0 and the first missing number ends the list; a conversion that wrote
  // nothing gives an empty list.
  for (int n = 0; fs::exists(dir + "/sheet." + std::to_string(n) + ".csv"); ++n)
    out.push_back(Slurp(dir + "/sheet." + std::to_string(n) + ".csv"));
  return out;
}

std::map<std::string, std::string> LibreOfficeSheets(const std::string& path, const std::string& dir) {
  namespace fs = std::filesystem;
  fs::create_directories(dir + "/out");
  const std::string profile = dir + "/profile";
  // The CSV filter's last option (-1) writes every sheet, as <file name>-<sheet name>.csv.
  Run("HOME=" + Quote(profile) + " soffice --headless --norestore -env:UserInstallation=file://" + profile +
      " --convert-to " + Quote("csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false,-1") +
      " --outdir " + Quote(dir + "/out") + " " + Quote(path) + " >/dev/null 2>&1");
  // For book.xls the prefix is "book-", so book-Prices.csv is filed under "Prices".
  const std::string stem = fs::path(path).stem().string() + "-";
  std::map<std::string, std::string> out;
  for (const auto& e : fs::directory_iterator(dir + "/out")) {
    std::string name = e.path().stem().string();
    if (name.rfind(stem, 0) == 0) name = name.substr(stem.size());
    out[name] = Slurp(e.path().string());
  }
  return out;
}

}  // namespace xlsx::test
