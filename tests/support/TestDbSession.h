// Opening sessions on the test database (tests/fixtures) through the providers, for the
// integration tests of the data access layer and the SQL Server module.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "dataaccess/ConnectionSettings.h"
#include "dataaccess/DataAccess.h"
#include "dataaccess/QueryReport.h"
#include "support/TestController.h"
#include "support/TestDb.h"
#include "support/TestSideHost.h"

namespace transita::test {

class TestDbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(LoadTestDbEnvironment(&error)) << error;
    RegisterBuiltInProviders();
  }

  // The source settings of a provider display name, with the test server's login.
  static ConnectionSettings Settings(const std::string& provider, const std::string& sourceName,
                                     const std::string& catalog) {
    ConnectionSettings settings;
    settings.Provider = provider;
    settings.ProviderProgID = ResolveProviderProgID(provider);
    settings.SourceName = sourceName;
    settings.UserID = TestDb().user;
    settings.PassWord = TestDb().password;
    settings.CatalogName = catalog;
    settings.DbmsType = kSourceDbmsType;
    return settings;
  }

  // A session through the DSN on the database "sales".
  static std::shared_ptr<Session> OpenDsnSession(const std::string& catalog = "sales");
};

}  // namespace transita::test
