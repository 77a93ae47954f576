// Test Connections against the test database and a real workbook: the per-side messages, a
// failing side that does not stop the other, and nothing left connected.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "config/ConnectionDialogLogic.h"
#include "dataaccess/DataAccess.h"
#include "excel/provider/JetProvider.h"
#include "platform/odbc/TestFiles.h"
#include "support/TestController.h"
#include "support/TestDb.h"
#include "xls/Workbook.h"
#include "xls/Writer.h"

namespace transita {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Runs TestConnections against the live test database and a workbook in a temporary directory,
// then compares the per-side results with the messages the scripted controller recorded. Each test
// starts from the settings of Working() and varies one side or leaves the workbook out. The
// workbook exists only if a test calls this helper first, which is what decides whether the target
// can be opened.
void MakeWorkbook(const std::string& path) {
  xls::Workbook book;
  book.AddSheet("Sheet3");
  xls::SaveWorkbook(book, path);
}

class TestConnectionsTest : public ::testing::Test {
 protected:
  // A failed assertion here keeps the test body from running, so no test goes on without its
  // database settings. Providers are registered before a test opens one by name.
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(test::LoadTestDbEnvironment(&error)) << error;
    RegisterAllProviders();
  }
  ConfigFileState Working() const {
    ConfigFileState state;
    state.Source.Provider = "Microsoft OLE DB Provider for ODBC Divers";
    state.Source.SourceName = test::TestDb().dsn;
    state.Source.UserID = test::TestDb().user;
    state.Source.PassWord = test::TestDb().password;
    state.Source.CatalogName = test::TestDb().database;
    state.Target.Provider = "Microsoft Jet 4.0 OLE DB Provider";
    state.Target.SourceName = m_book;
    return state;
  }

  testing_odbc::TempDir m_dir;
  // Built from m_dir, which must therefore be declared first. This is only a path; no file is
  // created.
  std::string m_book = m_dir / "Book.xls";
  test::TestController m_controller;
};

TEST_F(TestConnectionsTest, BothSidesSucceed) {
  MakeWorkbook(m_book);
  // The source through its data source name and in the TCP/IP form.
  for (bool tcpIp : {false, true}) {
    // The controller is shared by both passes and collects messages, so without clearing the
    // second pass would see four texts instead of two.
    m_controller.Scripted().Clear();
    ConfigFileState state = Working();
    if (tcpIp) {
      state.Source.Provider = "TCP/IP:Port";
      state.Source.SourceName = test::TestDb().host + ":" + test::TestDb().port;
    }
    // The copy shows that testing leaves the caller's settings unchanged.
    const ConfigFileState before = state;
    const TestConnectionsResult result = TestConnections(m_controller, state);
    EXPECT_TRUE(result.source) << tcpIp;
    EXPECT_TRUE(result.target) << tcpIp;
    EXPECT_EQ(m_controller.Scripted().MessageTexts(),
              (std::vector<std::string>{"Source Connection Successful!", "Target Connection Successful!"}))
        << tcpIp;
    EXPECT_EQ(state, before);
  }
  // Nothing stays connected: a new data source gets the workbook's writer lock.
  PropertySet properties;
  AddBstrProperty(properties, DBPROP_INIT_DATASOURCE, m_book);
  AddBstrProperty(properties, DBPROP_INIT_PROVIDERSTRING, "Excel 8.0;HDR=Yes;");
  EXPECT_TRUE(OpenDataSource("Microsoft.Jet.OLEDB.4.0", properties));
}

TEST_F(TestConnectionsTest, AFailingSourceIsReportedAndTheTargetStillTested) {
  MakeWorkbook(m_book);
  ConfigFileState state = Working();
  state.Source.PassWord = "wrong-Pa55word";
  const TestConnectionsResult result = TestConnections(m_controller, state);
  EXPECT_FALSE(result.source);
  EXPECT_TRUE(result.target);
  const std::vector<std::string> texts = m_controller.Scripted().MessageTexts();
  // A failing side reports two messages, a fixed heading and then the error's own text, and the
  // successful target adds the third. The assertion also guards the indexing below.
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[0], "Source DB Connect ERROR!");
  EXPECT_FALSE(texts[1].empty());
  EXPECT_THAT(texts[1], Not(HasSubstr("wrong-Pa55word")));  // the password never shown
  EXPECT_EQ(texts[2], "Target Connection Successful!");
}

// MakeWorkbook is not called, so the path names no file. Message 0 is the source's success, which
// puts the target's heading at 1.
TEST_F(TestConnectionsTest, AMissingWorkbookFailsTheTarget) {
  const TestConnectionsResult result = TestConnections(m_controller, Working());
  EXPECT_TRUE(result.source);
  EXPECT_FALSE(result.target);
  const std::vector<std::string> texts = m_controller.Scripted().MessageTexts();
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[1], "Target DB Connect ERROR!");
  // Testing a connection must not create the missing workbook as a side effect.
  EXPECT_FALSE(std::filesystem::exists(m_book));
}

}  // namespace
}  // namespace transita
