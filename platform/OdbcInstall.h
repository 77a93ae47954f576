// unixODBC's installation files: the registered ODBC drivers (odbcinst.ini) and the user and
// system data sources (odbc.ini), found and read the way unixODBC's driver manager does, plus the
// Windows-style %NAME% expansion and the driver-library lookup the driver check needs.
// It reads files only; it loads no driver and keeps no state. Thread: any.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace transita {

// The three files, as unixODBC resolves them:
//   drivers:  $ODBCSYSINI/$ODBCINSTINI, each part defaulting to /etc and odbcinst.ini, and
//             the user's own drivers in $HOME/.odbcinst.ini (a section the first file already
//             holds is skipped there, as the driver manager merges them);
//   user:     $ODBCINI, else the user's home directory (from the password database, as the
//             driver manager takes it; HOME is not consulted) followed by /.odbc.ini;
//   system:   $ODBCSYSINI/odbc.ini, else /etc/odbc.ini.
struct OdbcInstallFiles {
  std::string driversFile;
  std::string userDriversFile;  // $HOME/.odbcinst.ini
  std::string userDataSourcesFile;
  std::string systemDataSourcesFile;
};

// Resolves the files from the current environment. The files need not exist.
OdbcInstallFiles FindOdbcInstallFiles();

// The keys of one section in file order: name and value, surrounding blanks dropped. A key that
// occurs twice keeps its first value, as the driver manager reads it.
struct OdbcKeys {
  std::vector<std::pair<std::string, std::string>> entries;

  // The value of `key` (compared without regard to case), or nullopt when there is none.
  std::optional<std::string> Value(const std::string& key) const;
  // The value, or an empty text.
  std::string ValueOr(const std::string& key, const std::string& fallback = {}) const;
};

// One registered driver: its section of odbcinst.ini ("Driver", "Setup", "Description", ...).
struct OdbcDriver {
  std::string name;
  OdbcKeys keys;
};

enum class DataSourceScope { User, System };

// One data source: its section of a user or system odbc.ini.
struct OdbcDataSource {
  std::string name;
  DataSourceScope scope = DataSourceScope::System;
  std::string file;    // the odbc.ini it was read from
  std::string driver;  // the raw "Driver" value: a driver name or a library path
  // The name of the registered driver it uses: "Driver" when it names a section of
  // odbcinst.ini (compared without regard to case, spelled as registered), else the driver
  // whose "Driver" library equals it, else the raw value; the "Description" when there is no
  // "Driver" at all (what the driver manager reports as the data source's description).
  std::string driverName;
  OdbcKeys keys;
};

// The registered drivers in file order (the system's, then the user's own), without the [ODBC]
// options section. nullopt when neither file can be opened (the list of drivers does not exist).
std::optional<std::vector<OdbcDriver>> ReadOdbcDrivers(const OdbcInstallFiles& files);

// The same, as an empty list when the file cannot be opened.
std::vector<OdbcDriver> ListOdbcDrivers(const OdbcInstallFiles& files = FindOdbcInstallFiles());

// The driver registered under `name` (compared without regard to case), if any.
std::optional<OdbcDriver> FindOdbcDriver(const std::string& name,
                                         const OdbcInstallFiles& files = FindOdbcInstallFiles());

// The data sources: the user's first, in file order, then the system's whose names the user
// file does not already define (compared without regard to case): a user data source shadows
// a system one of the same name as a whole, as in the driver manager. The listing sections
// [ODBC Data Sources] and [ODBC] are not data sources. Missing files give no entries.
std::vector<OdbcDataSource> ListOdbcDataSources(const OdbcInstallFiles& files = FindOdbcInstallFiles());

// The names of the data sources whose driver name begins with one of `driverPrefixes`
// (case-sensitive), in the order of ListOdbcDataSources.
std::vector<std::string> ListOdbcDataSourceNames(const std::vector<std::string>& driverPrefixes,
                                                 const OdbcInstallFiles& files = FindOdbcInstallFiles());

// The driver-name beginnings that select a DBMS type's data sources in the connection dialog
// (the type compared without regard to case): "MSSQL" gives "SQL Server"; "Excel" gives
// "Driver do Microsoft Excel" and "Microsoft Excel Driver"; any other type gives none.
std::vector<std::string> DataSourceDriverPrefixes(const std::string& dbmsType);

// Replaces every %NAME% by the value of the environment variable NAME. A reference to a
// variable that is not set, and a lone %, stay as written; a text without % is returned as is.
std::string ExpandEnvironmentReferences(const std::string& text);

// Where the file a driver entry names would be found, %NAME% references expanded: a value with
// a '/' is a path (relative to the working directory); a bare library name is looked for the way
// the driver manager's loader looks for it: in $LTDL_LIBRARY_PATH, $LD_LIBRARY_PATH, the
// directories of /etc/ld.so.conf, the standard library directories and their odbc/
// subdirectories. Returns the path of a regular file (not a directory) that exists, or nullopt.
std::optional<std::string> FindDriverFile(const std::string& value);

}  // namespace transita
