// Connect against a server that accepts the connection and never answers: the window keeps
// answering events, a busy box with Cancel shows, and Cancel ends the wait at once.
#include <glob.h>
#include <QApplication>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <chrono>

#include "dataaccess/Provider.h"
#include "platform/odbc/TestFiles.h"
#include "session/MigrationController.h"
#include "support/MissingTool.h"
#include "support/SilentServer.h"
#include "support/UiFixture.h"
#include "window/widgets/OutputList.h"

using namespace transita;
using test::MainWindowFixture;

namespace {

// Returns the first match, or an empty string when glob fails or finds nothing, which the test's
// tool check relies on. The path is copied into a std::string because globfree releases the memory
// gl_pathv points to.
std::string FreeTdsLibrary() {
  glob_t found{};
  std::string path;
  if (::glob("/usr/lib/*/odbc/libtdsodbc.so", 0, nullptr, &found) == 0 && found.gl_pathc > 0) path = found.gl_pathv[0];
  ::globfree(&found);
  return path;
}

}  // namespace

TEST_F(MainWindowFixture, ConnectToAServerThatNeverAnswersLeavesTheWindowAnsweringAndCancelEndsIt) {
  TRANSITA_REQUIRE_TOOL(!FreeTdsLibrary().empty(), "FreeTDS's ODBC driver (package tdsodbc)");
  test::SilentServer silent;
  testing_odbc::TempDir files;
  testing_odbc::ScopedEnv env;
  // unixODBC looks for odbcinst.ini in this folder, so it loads the driver entry written below and
  // not the machine's own. ODBCINSTINI is unset because it could name a different file.
  env.Set("ODBCSYSINI", files / "etc");
  env.Set("ODBCINSTINI", std::nullopt);
  env.Set("ODBCINI", files.Write("odbc.ini", ""));
  env.Set("TDSVER", std::nullopt);
  env.Set("FREETDS", std::nullopt);
  files.Write("etc/odbc.ini", "");
  files.Write("etc/odbcinst.ini", "[SQL Server]\nDriver = " + FreeTdsLibrary() + "\n");
  // The port is known only once the server object exists. The section name is what SourceName
  // below refers to.
  env.Set("FREETDSCONF", files.Write("freetds.conf",
                                     "[silent]\n  host = 127.0.0.1\n  port = " + std::to_string(silent.Port()) + "\n"));
  RegisterBuiltInProviders();

  CConverterDlg& w = Window();
  w.Controller().UpdateSideSettings(kSourceSide, [](ConnectionSettings& settings) {
    settings.Provider = "Microsoft OLE DB Provider for SQL Server";
    settings.ProviderProgID = "SQLOLEDB";
    settings.SourceName = "silent";
    settings.CatalogName = "master";
    settings.UserID = "sa";
    settings.PassWord = "pw";
  });

  // A timer of the window's thread counts how often it got to run during the wait.
  int ticks = 0;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
  ticker.start(10);
  bool busyShown = false;
  int ticksBeforeCancel = 0;
  // Set up before ConnectCommand, because that call returns only after the wait; the shot fires
  // from the events handled inside it.
  QTimer::singleShot(800, [&] {
    auto* busy = w.findChild<QProgressDialog*>("BusyDialog");
    busyShown = busy && busy->isVisible();
    // Copied before the click, so ticks after Cancel do not count. At 10 ms a tick, 800 ms allow
    // about 80; the check asks for 30 to tolerate a slow machine.
    ticksBeforeCancel = ticks;
    // The user presses Cancel.
    if (auto* cancel = busy ? busy->findChild<QPushButton*>() : nullptr) cancel->click();
  });
  const auto start = std::chrono::steady_clock::now();
  w.Controller().ConnectCommand();
  const auto waited = std::chrono::steady_clock::now() - start;

  EXPECT_TRUE(busyShown);
  EXPECT_GE(ticksBeforeCancel, 30) << "the window did not answer while it waited";
  // Cancel comes at about 0.8 s, so this leaves roughly 2.2 s for the wait to end.
  EXPECT_LT(waited, std::chrono::seconds(3)) << "Cancel did not end the wait";
  EXPECT_FALSE(w.Controller().Connection(kSourceSide).IsConnected());
  EXPECT_TRUE(m_prompter.MessageTexts().empty()) << "a cancelled connect shows no box";
  QCoreApplication::processEvents();
  bool logged = false;
  for (int i = 0; i < w.OutputList()->count(); ++i)
    if (w.OutputList()->item(i)->text().contains(kConnectCancelled)) logged = true;
  EXPECT_TRUE(logged);
}
