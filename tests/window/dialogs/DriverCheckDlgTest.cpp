// The driver check dialog offscreen: the probe's rows of a test machine with their colours, the
// link buttons' address setting, and "Open Config" leading on to the connection dialog.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <fstream>

#include "drivercheck/DriverCheckLayout.h"
#include "platform/odbc/TestFiles.h"
#include "support/UiFixture.h"
#include "window/dialogs/CConfigDlg.h"
#include "window/dialogs/CDriverCheckDlg.h"
#include "window/main/CConverterApp.h"
#include "window/widgets/Controls.h"

namespace transita {
namespace {

using testing_odbc::ScopedEnv;
using testing_odbc::TempDir;

// A machine with the ODBC provider and its "SQL Server" driver usable, no SQL Server provider,
// the Jet provider's file missing and two Excel drivers, one of them without its setup file.
class DriverCheckDlgTest : public test::MainWindowFixture {
 protected:
  // The base fixture is set up first, then the environment is pointed at this test's own files.
  // Everything must be in place before RunDriverCheck, since the expected rows follow from these
  // files and entries.
  void SetUp() override {
    test::MainWindowFixture::SetUp();
    // Plain text stands in for the libraries, so a "Usable" verdict here rests on the file being
    // there, not on its being loadable. jet-missing.so and missing.so are left unwritten on
    // purpose.
    for (const char* f : {"msdasql.so", "libtds.so", "libxls.so", "libxlssetup.so"}) m_dir.Write(f, "library");
    m_env.Set("ODBCSYSINI", m_dir / "etc");
    m_env.Set("ODBCINSTINI", std::nullopt);
    m_env.Set("ODBCINI", m_dir / "etc/user-odbc.ini");
    m_env.Set("HOME", m_dir.Path());  // no drivers of the user's own ~/.odbcinst.ini
    // Both Excel entries share libxls.so and differ in Setup alone: the first names a written
    // file, the second missing.so. That difference makes "Other Excel" installed but unusable.
    m_dir.Write("etc/odbcinst.ini", "[SQL Server]\nDriver=" + (m_dir / "libtds.so") +
                                        "\n[Microsoft Excel Driver]\nDriver=" + (m_dir / "libxls.so") +
                                        "\nSetup=" + (m_dir / "libxlssetup.so") + "\n[Other Excel]\nDriver=" +
                                        (m_dir / "libxls.so") + "\nSetup=" + (m_dir / "missing.so") + "\n");
  }
  // Builds the probe's input from the test directory, with three outcomes for a provider: a path
  // to a written file, a path to an absent file (Jet: installed, unusable), and no path at all
  // (not installed).
  ProbeSources Sources() const {
    ProbeSources sources;
    const std::string dir = m_dir.Path();
    // The directory is captured by value because the function outlives this call inside the
    // returned sources. The return type is spelled out since the branches return a string and
    // nullopt, from which none could be deduced.
    sources.providerFile = [dir](const std::string& progId) -> std::optional<std::string> {
      if (progId == kMsdasqlProgId) return dir + "/msdasql.so";
      if (progId == kJetProgId) return dir + "/jet-missing.so";
      return std::nullopt;
    };
    sources.odbc = FindOdbcInstallFiles();
    return sources;
  }
  static std::vector<std::string> Row(QWidget* dialog, int firstId) {
    std::vector<std::string> texts;
    for (int i = 0; i < 3; ++i) {
      auto* label = qobject_cast<QLabel*>(ui::FindControl(dialog, firstId + i));
      texts.push_back(label ? label->text().toStdString() : "<none>");
    }
    return texts;
  }
  // A missing label gives an invalid colour, which equals neither state colour.
  static QColor Colour(QWidget* dialog, int id) {
    auto* label = qobject_cast<QLabel*>(ui::FindControl(dialog, id));
    return label ? label->palette().color(QPalette::WindowText) : QColor();
  }

  // Members are destroyed in reverse order, so m_env goes before the directory its variables point
  // into.
  TempDir m_dir;
  ScopedEnv m_env;
};

TEST_F(DriverCheckDlgTest, ShowsTheProbesRowsWithTheirColours) {
  std::vector<QString> opened;
  CDriverCheckDlg dialog(RunDriverCheck(Sources()), [&](const QString& url) { opened.push_back(url); });
  dialog.show();
  using Texts = std::vector<std::string>;
  EXPECT_EQ(Row(&dialog, 2113), (Texts{"Microsoft OLE DB Provider for SQL Server", "Not Installed", "Unusable"}));
  EXPECT_EQ(Row(&dialog, 2118), (Texts{"Microsoft OLE DB Provider for ODBC Drivers", "Installed", "Usable"}));
  EXPECT_EQ(Row(&dialog, 2123), (Texts{"TCP/IP:Port", "N/A", "Usable"}));
  // Row ids advance by five, so 2128 would be the row after TCP/IP:Port. None is expected there.
  EXPECT_EQ(Row(&dialog, 2128)[0], "<none>");
  EXPECT_EQ(Row(&dialog, 2163), (Texts{"Microsoft Jet 4.0 OLE DB Provider", "Installed", "Unusable"}));
  EXPECT_EQ(Row(&dialog, 2168),
            (Texts{"Microsoft Office 12.0 Access Database Engine OLE DB Provider", "Not Installed", "Unusable"}));
  EXPECT_EQ(Row(&dialog, 2173), (Texts{"Microsoft OLE DB Provider for ODBC Drivers", "Installed", "Usable"}));
  EXPECT_EQ(Row(&dialog, 2178), (Texts{"Microsoft Excel Driver", "Installed", "Usable"}));
  EXPECT_EQ(Row(&dialog, 2183), (Texts{"Other Excel", "Installed", "Unusable"}));

  // The expected colours come from the dialog's own palette, so the test does not depend on the
  // desktop's theme. The later check that they differ keeps a single shared colour from passing.
  const QColor red = CDriverCheckDlg::StateColor(StateColour::Red, dialog.palette());
  const QColor green = CDriverCheckDlg::StateColor(StateColour::Green, dialog.palette());
  EXPECT_EQ(Colour(&dialog, 2115), red);
  EXPECT_EQ(Colour(&dialog, 2120), green);
  EXPECT_EQ(Colour(&dialog, 2185), red);
  // Only the third label of a row is coloured: 2113 and 2114 keep the normal text colour even
  // though 2114 reads "Not Installed".
  EXPECT_EQ(Colour(&dialog, 2113), dialog.palette().color(QPalette::WindowText));
  EXPECT_EQ(Colour(&dialog, 2114), dialog.palette().color(QPalette::WindowText));
  EXPECT_NE(red, green);

  EXPECT_EQ(qobject_cast<QGroupBox*>(ui::FindControl(&dialog, 1055))->title(), "MSSQL");
  EXPECT_EQ(qobject_cast<QGroupBox*>(ui::FindControl(&dialog, 1056))->title(), "Excel");
  const QString note = qobject_cast<QLabel*>(ui::FindControl(&dialog, 1057))->text();
  EXPECT_TRUE(note.startsWith("Note: If there is no 'Usable' Driver"));
  EXPECT_FALSE(note.contains('\t'));

  // Both link buttons open the setup page (the default address).
  for (int id : {2213, 2214}) {
    auto* link = qobject_cast<QPushButton*>(ui::FindControl(&dialog, id));
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->text(), "Go Microsoft to get Setup");
    EXPECT_EQ(link->toolTip(), "Get Setup Program from Authoritative site");
    link->click();
  }
  // The callback only collects addresses, so no browser starts. The count is asserted before the
  // elements are indexed.
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[0].toStdString(), kDefaultSetupDownloadUrl);
  EXPECT_EQ(opened[1], opened[0]);
}

TEST_F(DriverCheckDlgTest, TheLinkAddressIsASetting) {
  // The temporary stream closes at the end of this statement, so the setting is on disk before it
  // is read.
  std::ofstream(Home() + "migrator.cfg") << "[Links]\nSetupDownload=https://example.org/odbc\n";
  EXPECT_EQ(SetupDownloadUrl(), "https://example.org/odbc");
  QString opened;
  CDriverCheckDlg dialog(RunDriverCheck(Sources()), [&](const QString& url) { opened = url; });
  qobject_cast<QPushButton*>(ui::FindControl(&dialog, 2214))->click();
  EXPECT_EQ(opened, "https://example.org/odbc");
}

// The menu's Driver Check: Open Config closes the check and the connection dialog opens; Cancel
// only closes it.
TEST_F(DriverCheckDlgTest, OpenConfigLeadsToTheConnectionDialog) {
  CConverterDlg& w = Window();
  for (bool openConfig : {true, false}) {
    bool sawCheck = false, sawConfig = false;
    // Declared after the flags its handler captures by reference, the timer is destroyed before
    // them.
    QTimer inspector;
    QObject::connect(&inspector, &QTimer::timeout, [&] {
      QWidget* modal = QApplication::activeModalWidget();
      if (auto* check = qobject_cast<CDriverCheckDlg*>(modal)) {
        sawCheck = true;
        EXPECT_TRUE(ui::FindControl(check, 2113));
        // Button 1 is Open Config and button 2 is Cancel.
        qobject_cast<QPushButton*>(ui::FindControl(check, openConfig ? 1 : 2))->click();
      } else if (auto* config = qobject_cast<CConfigDlg*>(modal)) {
        sawConfig = true;
        config->reject();
      }
    });
    inspector.start(10);
    w.Dispatch(kCmdDriverCheck);
    // No events are processed between Dispatch and this check, so the inspector must have ticked
    // while Dispatch itself was running the dialog.
    EXPECT_TRUE(sawCheck);
    QTest::qWait(100);  // the posted Config command
    // The inspector keeps ticking during the wait, so after Cancel a connection dialog opened by
    // mistake would be noticed too.
    EXPECT_EQ(sawConfig, openConfig);
  }
}

// At start-up the driver check is the first dialog the user sees, once the window runs.
TEST_F(DriverCheckDlgTest, StartUpOpensTheDriverCheckFirst) {
  CConverterDlg& w = Window();
  QCoreApplication::processEvents();
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);  // a window alone opens nothing
  std::vector<std::string> seen;
  QTimer inspector;
  QObject::connect(&inspector, &QTimer::timeout, [&] {
    if (auto* check = qobject_cast<CDriverCheckDlg*>(QApplication::activeModalWidget())) {
      seen.push_back("check");
      // Rejecting the dialog ends its modal state and lets the wait below return.
      check->reject();
    } else if (qobject_cast<QDialog*>(QApplication::activeModalWidget()) && QApplication::activeModalWidget() != &w) {
      seen.push_back("other");
      qobject_cast<QDialog*>(QApplication::activeModalWidget())->reject();
    }
  });
  inspector.start(10);
  CConverterApp::PostStartupDriverCheck(w);
  // The wait ends once something has been seen, so a different dialog coming first would leave
  // "other" at the front and fail the comparison.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !seen.empty(); }, 3000));
  EXPECT_EQ(seen, std::vector<std::string>{"check"});
}

}  // namespace
}  // namespace transita
