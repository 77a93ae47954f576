// Migration conditions in "Condition.cfg" and their count test.
#include "Converters/Conditions.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "dataaccess/QueryReport.h"
#include "platform/Profile.h"
#include "platform/SettingsLocation.h"
#include "util/Digits.h"
#include "xls/Strings.h"

namespace transita {

std::string EnsureConditionFile(const std::string& directory) {
  const std::string path = directory + kConditionFileName;
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) std::ofstream(path, std::ios::binary | std::ios::app);
  return path;
}

std::string EnsureConditionFile() {
  const std::string path = SettingsFileToWrite(kConditionFileName);
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) std::ofstream(path, std::ios::binary | std::ios::app);
  return path;
}

std::string ConditionFileName(const std::string& name) {
  std::string out;
  for (size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    const bool edge = i == 0 || i + 1 == name.size();
    if (c == '%' || c == '=' || c == '[' || c == ']' || c == '\r' || c == '\n' || (i == 0 && (c == ';' || c == '#')) ||
        (edge && (c == ' ' || c == '\t'))) {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", static_cast<unsigned char>(c));
      out += escaped;
    } else {
      out += c;
    }
  }
  return out;
}

std::string ConditionProblem(const std::string& condition) {
  if (condition.find('\0') != std::string::npos) return "it holds a NUL byte, which would cut it short";
  if (xls::Utf16Length(condition) < 0) return "it is not valid UTF-8 text";
  return {};
}

std::string ReadCondition(const std::string& conditionFile, const std::string& database, const std::string& table) {
  // Read whole: a cut WHERE clause would select other rows than the one the user tested.
  return GetPrivateProfileString(ConditionFileName(database), ConditionFileName(table), "", conditionFile);
}

bool WriteCondition(const std::string& conditionFile, const std::string& database, const std::string& table,
                    const std::string& condition) {
  return WritePrivateProfileString(ConditionFileName(database), ConditionFileName(table), NormalizeCondition(condition),
                                   conditionFile);
}

std::string NormalizeCondition(const std::string& condition) {
  std::string out;
  out.reserve(condition.size());
  for (size_t i = 0; i < condition.size(); ++i) {
    const char c = condition[i];
    if (c == '\r') {
      if (i + 1 < condition.size() && condition[i + 1] == '\n') ++i;
      out += ' ';
    } else if (c == '\n') {
      out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

std::string ConditionTooltipText(const std::string& conditionFile, const std::string& database,
                                 const std::string& table) {
  const std::string condition = ReadCondition(conditionFile, database, table);
  return condition.empty() ? std::string(kConditionConvertAll) : kConditionTooltipPrefix + condition;
}

std::string QuoteSourceName(const std::string& name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

std::string ConditionCountStatement(const std::string& table, const std::string& condition) {
  std::string statement = "select count(*) from " + QuoteSourceName(table);
  if (!condition.empty()) statement += " where " + condition;
  return statement;
}

ConditionTestResult TestCondition(Controller& controller, const std::shared_ptr<Session>& session,
                                  const std::string& table, const std::string& condition) {
  const std::string text = QueryFirstValue(
      controller, session, ConditionCountStatement(table, NormalizeCondition(condition)), Report::Quiet);
  ConditionTestResult result;
  result.succeeded = IsAllDigits(text);
  result.text = result.succeeded ? kConditionTestSucceeded + text + kConditionTestRecords : kConditionTestFailed + text;
  return result;
}

}  // namespace transita
