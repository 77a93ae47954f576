/*
 * Runs independent spreadsheet readers on a file and turns what they print or write into values a
 * test can compare. RunXlrd takes lines already split into fields from RunXlrdDump and dispatches
 * on the first field of each. The other two readers build a shell command from paths wrapped by
 * Quote and start it through RunCommand; one parses the captured output, the other collects the
 * files the command leaves behind. Failures of the reader come back as data in the result, not as
 * exceptions.
 */
#include "XlsTestSupport.h"
#include "support/TempDir.h"
#include "support/XlrdDump.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace xlstest {
namespace {

// Inside single quotes the shell treats every character literally except the quote itself, so each
// one closes the string, adds an escaped quote and reopens it: a'b becomes 'a'\''b'.
std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Only standard output is captured, and the exit status is dropped, so callers must judge success
// by the output or by the files produced.
std::string RunCommand(const std::string& command) {
  FILE* p = popen(command.c_str(), "r");
  if (!p) throw std::runtime_error("cannot run " + command);
  std::string out;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

}  // namespace

XlrdView RunXlrd(const std::string& path) {
  XlrdView v;
  for (const transita::test::XlrdLine& f : transita::test::RunXlrdDump(path)) {
    // Several branches test the field count along with the kind; a line that is too short falls
    // through to the last branch.
    if (f[0] == "error" && f.size() >= 3) {
      v.errorClass = f[1];
      v.errorText = f[2];
    } else if (f[0] == "ok") {
      v.ok = true;
    } else if (f[0] == "datemode") {
      v.datemode = std::stoi(f[1]);
    } else if (f[0] == "sheet") {
      v.sheets.push_back(f[2]);
    } else if (f[0] == "pane") {
      v.panes[std::stoi(f[1])] = {std::stoi(f[2]), std::stoi(f[3]), std::stoi(f[4])};
    } else if (f[0] == "merged" && f.size() >= 6) {
      v.merged.push_back(f[1] + " " + f[2] + " " + f[3] + " " + f[4] + " " + f[5]);
    } else if (f[0] == "colwidth") {
      v.widths[{std::stoi(f[1]), std::stoi(f[2])}] = std::stoi(f[3]);
    } else if (f[0] == "cell" && f.size() >= 6) {
      v.cells[{std::stoi(f[1]), std::stoi(f[2]), std::stoi(f[3])}] = XlrdCell{std::stoi(f[4]), f[5]};
    } else if (f[0] == "format" && f.size() >= 12) {
      XlrdFormat x{std::stoi(f[4]), std::stoi(f[5]), std::stoi(f[6]),  std::stoi(f[7]),
                   std::stoi(f[8]), std::stoi(f[9]), std::stoi(f[10]), std::stoi(f[11])};
      v.formats[{std::stoi(f[1]), std::stoi(f[2]), std::stoi(f[3])}] = x;
    } else if (f[0] == "name" && f.size() >= 4) {
      XlrdName n;
      n.name = f[1];
      n.scope = std::stoi(f[2]);
      // A name whose area field is "none" keeps hasArea false and the zero bounds.
      if (f[3] != "none" && f.size() >= 8) {
        n.hasArea = true;
        n.sheet = std::stoi(f[3]);
        n.rowLo = std::stoi(f[4]);
        n.rowHi = std::stoi(f[5]);
        n.colLo = std::stoi(f[6]);
        n.colHi = std::stoi(f[7]);
      }
      v.names.push_back(n);
    } else if (!v.ok && v.errorClass.empty()) {
      // Lines of no known kind are kept only while neither "ok" nor an error has been seen, with
      // their tabs put back, so a script that dies early leaves its message in errorText.
      std::string text = f[0];
      for (size_t i = 1; i < f.size(); ++i) text += "\t" + f[i];
      v.errorText += text + "\n";
    }
  }
  return v;
}

XlrdRichText RunXlrdRichText(const std::string& path) {
  XlrdRichText v;
  // The script is beside this file (which several test programs compile).
  const std::string script = (std::filesystem::path(__FILE__).parent_path() / "xlrd_rich_text.py").string();
  const std::string text = RunCommand("/usr/bin/python3 " + Quote(script) + " " + Quote(path));
  // Success is assumed until a line is not a "rich" record, so no output at all means a readable
  // file without runs.
  v.ok = true;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::vector<std::string> f;
    std::istringstream fields(line);
    for (std::string field; std::getline(fields, field, '\t');) f.push_back(field);
    if (f.size() >= 5 && f[0] == "rich") {
      v.runs[{std::stoi(f[1]), std::stoi(f[2]), std::stoi(f[3])}] = f[4];
    } else {
      v.ok = false;
      v.error += line + "\n";
    }
  }
  return v;
}

std::vector<std::string> RunSsconvert(const std::string& path) {
  const transita::test::TempDir tmp("xlstest");
  const std::string dir = tmp.Path();
  // HOME points into the temporary directory, so the tool does not touch the user's settings.
  std::string command =
      "HOME=" + Quote(dir) + " ssconvert -S " + Quote(path) + " " + Quote(dir + "/out.%n.csv") + " >/dev/null 2>&1";
  RunCommand(command);
  std::vector<std::string> sheets;
  // The %n in the output name becomes the sheet number from 0, so the first missing number ends
  // the list.
  for (int i = 0;; ++i) {
    std::ifstream f(dir + "/out." + std::to_string(i) + ".csv");
    if (!f) break;
    std::stringstream ss;
    ss << f.rdbuf();
    sheets.push_back(ss.str());
  }
  return sheets;
}

}  // namespace xlstest
