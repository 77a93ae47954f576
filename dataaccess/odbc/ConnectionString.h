// Reading an ODBC connection string ("DRIVER={SQL Server};SERVER=db;UID=sa"): its keyword and
// value pairs in order. The one reader of the format: the ODBC providers look keywords up with
// it, and the workbook ODBC driver reads its connection strings with it. Thread: any.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace transita::odbc {

// KEY=value pairs separated by ';', keys and unbraced values without surrounding blanks; a
// value in braces may hold ';' ("}}" stands for "}"). A part without '=' or with an empty key
// is skipped.
std::vector<std::pair<std::string, std::string>> ParseConnectionString(const std::string& text);

// Whether the connection string has the keyword (compared without case).
bool HasConnectionKeyword(const std::string& connectionString, const std::string& keyword);

// The value of the keyword's first pair (braces removed), or nullopt.
std::optional<std::string> ConnectionKeywordValue(const std::string& connectionString, const std::string& keyword);

}  // namespace transita::odbc
