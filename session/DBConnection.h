// The connection state of one side as its schema tree keeps it: the side's session and data
// source (shared, so a task using them keeps them alive after the side releases them), the
// database the tree shows expanded, the user and password, the provider's ProgID, the DBMS type
// code and the side. Plain data; the tree model hands out copies under its lock.
#pragma once

#include <memory>
#include <string>

#include "dataaccess/Provider.h"

namespace transita {

class Controller;

// DBMS type codes of the two sides.
inline constexpr int kDbmsTypeSqlServer = 1;
inline constexpr int kDbmsTypeExcel = 5;

struct DBConnection {
  Controller* owner = nullptr;             // the main window: log and prompts
  std::shared_ptr<Session> session;        // empty while the side is not connected
  std::shared_ptr<DataSource> dataSource;  // as above
  std::string currentDatabase;             // the database shown expanded
  std::string user;
  std::string password;  // left empty by connecting: the accepted settings keep the password
  std::string provider;  // the side's ProviderProgID
  int dbmsType = 0;      // kDbmsTypeSqlServer or kDbmsTypeExcel
  int side = -1;         // -1 while connecting or after a failure

  // A side whose session or data source is empty counts as not connected.
  bool IsConnected() const { return session != nullptr && dataSource != nullptr; }
};

}  // namespace transita
