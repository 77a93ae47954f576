// See XlrdDump.h.
#include "support/XlrdDump.h"

#include <cstdio>
#include <sstream>

namespace transita::test {
namespace {

// Builds a shell command from quoted arguments, runs the Python script through popen and parses
// its tab-separated output into unescaped fields. ShellQuoted() wraps text in single quotes, where
// the shell expands nothing, and writes an inner quote as '\'', so it's becomes 'it'\''s'.
std::string ShellQuoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

// Undoes the script's escaping: \\, \t, \n and \r.
std::string Unescaped(const std::string& field) {
  std::string out;
  out.reserve(field.size());
  for (size_t i = 0; i < field.size(); ++i) {
    // A backslash at the very end has no partner and is kept.
    if (field[i] != '\\' || i + 1 == field.size()) {
      out += field[i];
      continue;
    }
    // Consuming both characters at once keeps an escaped backslash followed by t from being read
    // as a tab.
    const char next = field[++i];
    out += next == 't' ? '\t' : next == 'n' ? '\n' : next == 'r' ? '\r' : next;
  }
  return out;
}

}  // namespace

std::vector<XlrdLine> RunXlrdDump(const std::string& path, const std::vector<std::string>& options) {
  std::string command = "/usr/bin/python3 " + ShellQuoted(TRANSITA_XLRD_DUMP);
  for (const std::string& option : options) command += " " + ShellQuoted(option);
  // Error output joins the pipe, so a Python traceback shows up among the lines.
  command += " " + ShellQuoted(path) + " 2>&1";
  std::string output;
  if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    ::pclose(pipe);
  }
  std::vector<XlrdLine> lines;
  std::istringstream in(output);
  std::string line;
  while (std::getline(in, line)) {
    XlrdLine fields;
    size_t start = 0;
    for (;;) {
      const size_t tab = line.find('\t', start);
      // Unescaping after the split keeps escaped tabs inside their field.
      fields.push_back(Unescaped(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start)));
      if (tab == std::string::npos) break;
      start = tab + 1;
    }
    lines.push_back(std::move(fields));
  }
  // Also reached when popen fails, as output is then empty.
  if (lines.empty()) lines.push_back({"error", "xlrd_dump.py", "printed nothing: " + command});
  return lines;
}

}  // namespace transita::test
