// The connection dialog offscreen, over a private program directory and test-local FreeTDS and
// unixODBC files: what it shows without a settings file, the provider changes, the Jet default
// workbook, the file pickers, Display Tips, Save Config and Connect.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "config/ConfigFile.h"
#include "excel/provider/JetProvider.h"
#include "platform/PasswordProtection.h"
#include "platform/Profile.h"
#include "platform/odbc/TestFiles.h"
#include "support/TestController.h"
#include "support/UiFixture.h"
#include "window/dialogs/CConfigDlg.h"
#include "window/widgets/Controls.h"
#include "window/widgets/OutputList.h"
#include "xls/Workbook.h"
#include "xls/Writer.h"
#include "xlsx/Reader.h"

namespace transita {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

using testing_odbc::ScopedEnv;
using testing_odbc::TempDir;

class ConfigDlgTest : public test::MainWindowFixture {
 protected:
  void SetUp() override {
    test::MainWindowFixture::SetUp();
    m_env.Set("FREETDSCONF", m_files.Write("freetds.conf", "[mssql1]\n  host = 10.0.0.1\n[backup]\n  host = b\n"));
    m_env.Set("FREETDS", std::nullopt);
    m_env.Set("ODBCSYSINI", m_files / "etc");
    m_env.Set("ODBCINSTINI", std::nullopt);
    m_env.Set("HOME", m_files.Path());  // no drivers of the user's own ~/.odbcinst.ini
    m_files.Write("etc/odbcinst.ini", "[SQL Server]\nDriver=/usr/lib/libtdsodbc.so\n");
    m_files.Write("etc/odbc.ini", "");
    m_env.Set("ODBCINI",
              m_files.Write("odbc.ini", "[Sales]\nDriver=SQL Server\n[Books]\nDriver=Microsoft Excel Driver\n"));
  }
  void TearDown() override {
    m_dialog.reset();
    test::MainWindowFixture::TearDown();
  }

  CConfigDlg& Dialog() {
    m_dialog = std::make_unique<CConfigDlg>(Window());
    m_dialog->show();
    QCoreApplication::processEvents();
    return *m_dialog;
  }
  template <class T>
  T* Control(int id) {
    auto* control = qobject_cast<T*>(ui::FindControl(m_dialog.get(), id));
    EXPECT_NE(control, nullptr) << id;
    return control;
  }
  QComboBox* Box(int id) { return Control<QComboBox>(id); }
  // Chooses a provider as the user does: a selection change of the box.
  void ChooseProvider(int id, const QString& provider) {
    QComboBox* box = Box(id);
    const int index = box->findText(provider);
    ASSERT_GE(index, 0) << provider.toStdString();
    box->setCurrentIndex(index);
  }
  std::vector<std::string> Log() {
    std::vector<std::string> lines;
    for (int i = 0; i < Window().OutputList()->count(); ++i)
      lines.push_back(Window().OutputList()->item(i)->text().mid(24).toStdString());
    return lines;
  }
  void WriteConfig(const std::string& text) { std::ofstream(Home() + "migrator.cfg") << text; }

  TempDir m_files;
  ScopedEnv m_env;
  std::unique_ptr<CConfigDlg> m_dialog;
};

TEST_F(ConfigDlgTest, WithoutASettingsFileEachSideShowsEntryZeroOfItsSortedList) {
  CConfigDlg& d = Dialog();
  EXPECT_EQ(d.windowTitle(), "Config");
  EXPECT_EQ(Box(kIdSourceProvider)->currentText(), "Microsoft OLE DB Provider for ODBC Divers");
  EXPECT_EQ(Box(kIdTargetProvider)->currentText(), "Driver do Microsoft Excel");
  // The type boxes are fixed; the group boxes carry the types.
  EXPECT_FALSE(Box(kIdSourceDbmsType)->isEnabled());
  EXPECT_EQ(Box(kIdSourceDbmsType)->count(), 8);
  EXPECT_EQ(Box(kIdSourceDbmsType)->currentText(), "MSSQL");
  EXPECT_EQ(Box(kIdTargetDbmsType)->currentText(), "Excel");
  EXPECT_EQ(Control<QGroupBox>(kIdSourceGroup)->title(), "MSSQL");
  EXPECT_EQ(Control<QGroupBox>(kIdTargetGroup)->title(), "Excel");
  // The ODBC providers list their data sources.
  EXPECT_EQ(Box(kIdSourceName)->currentText(), "Sales");
  EXPECT_EQ(Box(kIdTargetName)->currentText(), "Books");
  EXPECT_EQ(Control<QLabel>(kIdSourceNameLabel)->text(), "Source Name");
  // Options unchecked; the overwrite boxes disabled; the password masked.
  for (int id :
       {kIdUseConfigFile, kIdAutoBackup, kIdDisplayTips, kIdOverwriteTable, kIdOverwriteDatabase, kIdTypedCells})
    EXPECT_FALSE(Control<QCheckBox>(id)->isChecked()) << id;
  // "Keep number and date types" belongs to the target.
  EXPECT_EQ(Control<QCheckBox>(kIdTypedCells)->text(), "Keep number and date types");
  EXPECT_TRUE(Control<QGroupBox>(kIdTargetGroup)->isAncestorOf(Control<QCheckBox>(kIdTypedCells)));
  // So does the copy of the rows in data_cache, which a migration keeps unless told not to.
  EXPECT_EQ(Control<QCheckBox>(kIdDataCache)->text(), "Keep a copy of the rows in data_cache");
  EXPECT_TRUE(Control<QCheckBox>(kIdDataCache)->isChecked());
  EXPECT_TRUE(Control<QGroupBox>(kIdTargetGroup)->isAncestorOf(Control<QCheckBox>(kIdDataCache)));
  // So does "If the sheet exists", on "Fail the table" (a sheet that exists fails its table).
  EXPECT_EQ(Control<QLabel>(kIdIfExistsLabel)->text(), "If the sheet exists:");
  QComboBox* ifExists = Box(kIdIfExists);
  EXPECT_TRUE(Control<QGroupBox>(kIdTargetGroup)->isAncestorOf(ifExists));
  ASSERT_EQ(ifExists->count(), 3);
  EXPECT_EQ(ifExists->itemText(0), "Fail the table");
  EXPECT_EQ(ifExists->itemText(1), "Replace the sheet");
  EXPECT_EQ(ifExists->itemText(2), "Append the rows");
  EXPECT_EQ(ifExists->currentIndex(), 0);
  EXPECT_FALSE(ifExists->isEditable());
  EXPECT_FALSE(Control<QCheckBox>(kIdOverwriteTable)->isEnabled());
  EXPECT_FALSE(Control<QCheckBox>(kIdOverwriteDatabase)->isEnabled());
  EXPECT_EQ(Control<QLineEdit>(kIdSourcePassword)->echoMode(), QLineEdit::Password);
  EXPECT_EQ(Control<QLineEdit>(kIdTargetPassword)->echoMode(), QLineEdit::Password);
  EXPECT_EQ(Window().OutputTabs()->count(), 2);  // the Tips tab untouched
  EXPECT_TRUE(m_prompter.Records().empty());
}

TEST_F(ConfigDlgTest, TcpIpSetsServerPortAndSwitchingBackRestoresSourceName) {
  Dialog();
  ChooseProvider(kIdSourceProvider, "TCP/IP:Port");
  EXPECT_EQ(Control<QLabel>(kIdSourceNameLabel)->text(), "Server:Port");
  EXPECT_EQ(Box(kIdSourceName)->currentText(), "127.0.0.1");
  EXPECT_EQ(Box(kIdSourceName)->count(), 0);
  ChooseProvider(kIdSourceProvider, "Microsoft OLE DB Provider for SQL Server");
  EXPECT_EQ(Control<QLabel>(kIdSourceNameLabel)->text(), "Source Name");
  std::vector<std::string> aliases;
  for (int i = 0; i < Box(kIdSourceName)->count(); ++i)
    aliases.push_back(Box(kIdSourceName)->itemText(i).toStdString());
  EXPECT_EQ(testing_odbc::WithoutSystemAliases(aliases), (std::vector<std::string>{"backup", "mssql1"}));
}

TEST_F(ConfigDlgTest, JetDefaultWorkbookIsCreatedOnceAndListed) {
  Dialog();
  const std::string path = Home() + "Excel_New.xls";
  ChooseProvider(kIdTargetProvider, "Microsoft Jet 4.0 OLE DB Provider");
  ASSERT_TRUE(std::filesystem::is_regular_file(path));
  EXPECT_EQ(Box(kIdTargetName)->currentText().toStdString(), path);
  const auto written = std::filesystem::last_write_time(path);
  const std::vector<std::string> created = {"Create Excel xls File [" + path + "]"};
  EXPECT_EQ(Log(), created);
  // A second choice finds the file and creates nothing.
  ChooseProvider(kIdTargetProvider, "Microsoft Excel Driver");
  ChooseProvider(kIdTargetProvider, "Microsoft Jet 3.51 OLE DB Provider");
  EXPECT_EQ(Box(kIdTargetName)->currentText().toStdString(), path);
  EXPECT_EQ(Log(), created);
  EXPECT_EQ(std::filesystem::last_write_time(path), written);
}

// The Office 12.0 provider's default workbook is an Excel 2007+ one.
TEST_F(ConfigDlgTest, TheOffice12ProvidersDefaultWorkbookIsAnXlsx) {
  Dialog();
  const std::string path = Home() + "Excel_New.xlsx";
  ChooseProvider(kIdTargetProvider, "Microsoft Office 12.0 Access Database Engine OLE DB Provider");
  ASSERT_TRUE(std::filesystem::is_regular_file(path));
  EXPECT_EQ(Box(kIdTargetName)->currentText().toStdString(), path);
  EXPECT_EQ(Log(), (std::vector<std::string>{"Create Excel xls File [" + path + "]"}));
  EXPECT_EQ(xlsx::LoadWorkbook(path).Sheets().size(), 1u);
}

// The default workbook the choice made goes again when the dialog closes without taking it,
// and stays when the dialog connects to it, when the settings name it, or when it was there.
TEST_F(ConfigDlgTest, AJetDefaultWorkbookNobodyTookIsRemovedWhenTheDialogCloses) {
  const std::string path = Home() + "Excel_New.xls";
  enum class End { Close, Connect, SaveThenClose, OtherWorkbookConnected, WasThere };
  const std::vector<std::pair<End, bool>> cases = {{End::Close, false},
                                                   {End::Connect, true},
                                                   {End::SaveThenClose, true},
                                                   {End::OtherWorkbookConnected, false},
                                                   {End::WasThere, true}};
  for (const auto& [end, kept] : cases) {
    SCOPED_TRACE(static_cast<int>(end));
    std::filesystem::remove(path);
    if (end == End::WasThere) {
      xls::Workbook book;
      book.AddSheet("Mine");
      xls::SaveWorkbook(book, path);
    }
    CConfigDlg& d = Dialog();
    // The dialog opens on the workbook in use, a Jet one after a case that connected: another
    // provider first (its own default workbook is an .xlsx), so that choosing Jet is a choice.
    ChooseProvider(kIdTargetProvider, "Microsoft Office 12.0 Access Database Engine OLE DB Provider");
    ChooseProvider(kIdTargetProvider, "Microsoft Jet 4.0 OLE DB Provider");
    ASSERT_TRUE(std::filesystem::is_regular_file(path));
    switch (end) {
      case End::Connect:
        d.OnConnect();
        break;
      case End::SaveThenClose:
        d.OnSaveConfig();
        d.reject();
        break;
      case End::OtherWorkbookConnected:
        Box(kIdTargetName)->setEditText(QString::fromStdString(Home() + "other.xls"));
        d.OnConnect();
        break;
      case End::Close:
      case End::WasThere:
        d.reject();
        break;
    }
    EXPECT_EQ(std::filesystem::exists(path), kept) << static_cast<int>(end);
    m_dialog.reset();
    std::filesystem::remove(Home() + "migrator.cfg");
  }
}

TEST_F(ConfigDlgTest, JetDefaultWorkbookGoesBesideTheConnectedTargetsWorkbook) {
  RegisterAllProviders();
  std::filesystem::create_directories(m_files / "books");
  const std::string current = m_files / "books/Sales.xls";
  {
    xls::Workbook book;
    book.AddSheet("Sheet3");
    xls::SaveWorkbook(book, current);
  }
  MigrationController& c = Window().Controller();
  c.UpdateSideSettings(kTargetSide, [&current](ConnectionSettings& target) {
    target.Provider = "Microsoft Jet 4.0 OLE DB Provider";
    target.ProviderProgID = "Microsoft.Jet.OLEDB.4.0";
    target.SourceName = current;
  });
  ASSERT_TRUE(c.ConnectTarget());
  Dialog();
  // The dialog opens on the workbook in use; another provider, then Jet again, asks for the
  // default workbook.
  EXPECT_EQ(Box(kIdTargetName)->currentText().toStdString(), current);
  ChooseProvider(kIdTargetProvider, "Microsoft Excel Driver");
  ChooseProvider(kIdTargetProvider, "Microsoft Jet 4.0 OLE DB Provider");
  EXPECT_TRUE(std::filesystem::is_regular_file(m_files / "books/Excel_New.xls"));
  EXPECT_FALSE(std::filesystem::exists(Home() + "Excel_New.xls"));
  EXPECT_EQ(Box(kIdTargetName)->currentText().toStdString(), m_files / "books/Excel_New.xls");
  c.ReleaseSideConnection(kTargetSide);
}

TEST_F(ConfigDlgTest, AFolderWithFilesInTheWayIsKeptAndReported) {
  std::filesystem::create_directories(Home() + "Excel_New.xls");
  std::ofstream(Home() + "Excel_New.xls/keep.txt") << "mine";
  Dialog();
  ChooseProvider(kIdTargetProvider, "Microsoft Jet 4.0 OLE DB Provider");
  EXPECT_TRUE(std::filesystem::exists(Home() + "Excel_New.xls/keep.txt"));
  ASSERT_EQ(Log().size(), 1u);
  EXPECT_THAT(Log()[0], HasSubstr("a folder of that name holds files"));
}

TEST_F(ConfigDlgTest, OpeningTheDialogAppliesNoJetPreparation) {
  WriteConfig(
      "[Public]\nConfig=true\n[TargetDB]\nProvider=Microsoft Jet 4.0 OLE DB Provider\n"
      "SourceName=/data/books/Sales.xls\n");
  Dialog();
  EXPECT_EQ(Box(kIdTargetProvider)->currentText(), "Microsoft Jet 4.0 OLE DB Provider");
  EXPECT_EQ(Box(kIdTargetName)->currentText(), "/data/books/Sales.xls");
  EXPECT_FALSE(std::filesystem::exists(Home() + "Excel_New.xls"));
  EXPECT_TRUE(Log().empty());
  EXPECT_TRUE(Control<QCheckBox>(kIdUseConfigFile)->isChecked());
}

// The stored rule is shown, and kept as it is by a dialog that only reads it.
TEST_F(ConfigDlgTest, TheStoredIfExistsIsShownAndKept) {
  const struct {
    const char* value;
    int shown;
  } cases[] = {{"replace", 1}, {"append", 2}, {"fail", 0}, {"", 0}};
  for (const auto& c : cases) {
    WriteConfig(std::string("[Public]\nConfig=true\nIfExists=") + c.value + "\n");
    CConfigDlg& d = Dialog();
    EXPECT_EQ(Box(kIdIfExists)->currentIndex(), c.shown) << c.value;
    EXPECT_EQ(static_cast<int>(d.CurrentState().IfExists), c.shown) << c.value;
  }
}

TEST_F(ConfigDlgTest, CatalogDoubleClickWithAnExcelDriverOpensTheExcelPicker) {
  Dialog();
  ChooseProvider(kIdTargetProvider, "Microsoft Excel Driver");
  ASSERT_EQ(Box(kIdTargetName)->currentText(), "Books");
  m_prompter.QueuePath(std::string("/data/books/Sales.xls"));
  QTest::mouseDClick(Control<QLineEdit>(kIdTargetCatalog), Qt::LeftButton);
  const std::vector<PromptRecord> records = m_prompter.Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].kind, PromptRecord::Kind::OpenFile);
  EXPECT_EQ(records[0].text, "Open the database file");
  const std::vector<std::pair<std::string, std::string>> excelOnly = {{"Excel File", "*.xls;*.xlsx;*.xlsm"}};
  EXPECT_EQ(records[0].file.filters, excelOnly);
  EXPECT_EQ(Control<QLineEdit>(kIdTargetCatalog)->text(), "/data/books/Sales.xls");
  EXPECT_EQ(Box(kIdTargetName)->currentText(), "");

  // The source's catalog names a database on the server: a double click there opens no picker
  // and changes nothing.
  m_prompter.Clear();
  Control<QLineEdit>(kIdSourceCatalog)->setText("Sales");
  QTest::mouseDClick(Control<QLineEdit>(kIdSourceCatalog), Qt::LeftButton);
  EXPECT_TRUE(m_prompter.Records().empty());
  EXPECT_EQ(Control<QLineEdit>(kIdSourceCatalog)->text(), "Sales");
  EXPECT_EQ(Box(kIdSourceName)->currentText(), "Sales");

  // With a Jet provider the catalog double click does nothing; the source-name drop-down
  // opens the picker instead and lists the chosen workbook.
  m_prompter.Clear();
  ChooseProvider(kIdTargetProvider, "Microsoft Jet 4.0 OLE DB Provider");
  QTest::mouseDClick(Control<QLineEdit>(kIdTargetCatalog), Qt::LeftButton);
  EXPECT_TRUE(m_prompter.Records().empty());
  m_prompter.QueuePath(std::string("/data/books/Archive.xls"));
  Box(kIdTargetName)->showPopup();
  ASSERT_EQ(m_prompter.Records().size(), 1u);
  EXPECT_EQ(Box(kIdTargetName)->currentText(), "/data/books/Archive.xls");
  EXPECT_EQ(Control<QLineEdit>(kIdTargetCatalog)->text(), "");
}

// The dialog shows the workbook the program uses now (New Database, Restore or a switch of
// database moved the target there), not the file's older one, so its Connect keeps to it; a
// side with nothing in use shows what the file says.
TEST_F(ConfigDlgTest, TheDialogShowsTheWorkbookInUse) {
  const std::string workbook = Home() + "in-use.xls";
  Window().Controller().UpdateSettings([&](AcceptedSettings& settings) {
    settings.Target.Provider = "Microsoft Jet 4.0 OLE DB Provider";
    settings.Target.ProviderProgID = "Microsoft.Jet.OLEDB.4.0";
    settings.Target.SourceName = workbook;
    settings.Target.CatalogName = Home() + "in-use";  // derived from the path as a connect does
  });
  CConfigDlg& d = Dialog();
  EXPECT_EQ(Box(kIdTargetProvider)->currentText(), "Microsoft Jet 4.0 OLE DB Provider");
  EXPECT_EQ(Box(kIdTargetName)->currentText().toStdString(), workbook);
  EXPECT_EQ(Control<QLineEdit>(kIdTargetCatalog)->text(), "");
  EXPECT_EQ(Box(kIdSourceProvider)->currentText(), "Microsoft OLE DB Provider for ODBC Divers");
  EXPECT_EQ(Box(kIdSourceName)->currentText(), "Sales");
  EXPECT_EQ(d.CurrentState().Target.SourceName, workbook);
}

TEST_F(ConfigDlgTest, DisplayTipsAddsAndRemovesTheTipsTab) {
  Dialog();
  QTabWidget* tabs = Window().OutputTabs();
  Control<QCheckBox>(kIdDisplayTips)->click();
  ASSERT_EQ(tabs->count(), 3);
  EXPECT_EQ(tabs->tabText(2), "Tips");
  Control<QCheckBox>(kIdDisplayTips)->click();
  EXPECT_EQ(tabs->count(), 2);
  // A settings file that says Tips shows the tab when the dialog is created.
  m_dialog.reset();
  WriteConfig("[Public]\nTips=true\n");
  Dialog();
  EXPECT_EQ(tabs->count(), 3);
  EXPECT_TRUE(Control<QCheckBox>(kIdDisplayTips)->isChecked());
}

TEST_F(ConfigDlgTest, SaveConfigWritesTheFileAndReports) {
  Dialog();
  Control<QCheckBox>(kIdUseConfigFile)->click();
  Control<QLineEdit>(kIdSourceUser)->setText("sa");
  Control<QLineEdit>(kIdSourcePassword)->setText("s3cret");
  Control<QPushButton>(kIdSaveConfig)->click();
  EXPECT_EQ(m_prompter.MessageTexts(), std::vector<std::string>{"The Config Infomation saved successfully!"});
  const std::string file = ConfigFilePath();
  EXPECT_EQ(GetPrivateProfileString("Public", "Config", "", file), "true");
  EXPECT_EQ(GetPrivateProfileString("SourceDB", "Provider", "", file), "Microsoft OLE DB Provider for ODBC Divers");
  EXPECT_EQ(GetPrivateProfileString("SourceDB", "SourceName", "", file), "Sales");
  EXPECT_EQ(GetPrivateProfileString("SourceDB", "UserID", "", file), "sa");
  const std::string stored = GetPrivateProfileString("SourceDB", "PassWord", "", file);
  EXPECT_TRUE(IsProtectedSecret(stored));
  EXPECT_THAT(stored, Not(HasSubstr("s3cret")));
  EXPECT_EQ(GetPrivateProfileString("TargetDB", "Provider", "", file), "Driver do Microsoft Excel");
}

TEST_F(ConfigDlgTest, ConnectWritesTheFileHandsTheSettingsOverAndPostsConnect) {
  CConverterDlg& w = Window();
  int connects = 0;
  w.Commands().Add({kCmdConnectButton}, [&] { ++connects; });
  CConfigDlg& d = Dialog();
  Control<QCheckBox>(kIdUseConfigFile)->click();
  Control<QCheckBox>(kIdAutoBackup)->click();
  Control<QCheckBox>(kIdTypedCells)->click();
  Control<QCheckBox>(kIdDataCache)->click();
  Box(kIdIfExists)->setCurrentIndex(2);
  ChooseProvider(kIdSourceProvider, "TCP/IP:Port");
  Box(kIdSourceName)->setEditText("DBHost:1433");
  Control<QLineEdit>(kIdSourceCatalog)->setText("Sales");
  Control<QLineEdit>(kIdSourceUser)->setText("sa");
  Control<QLineEdit>(kIdSourcePassword)->setText("pw");
  Control<QLineEdit>(kIdTargetCatalog)->setText("/data/Books.xls");
  const ConfigFileState typed = d.CurrentState();
  Control<QPushButton>(kIdConnect)->click();

  EXPECT_EQ(d.result(), QDialog::Accepted);
  EXPECT_FALSE(d.isVisible());
  EXPECT_TRUE(m_prompter.Records().empty());  // Connect shows no message box
  // The file as the settings-file logic writes it, in the case the user typed.
  test::TestController reference;
  const LoadConfigResult reread = LoadConfigFile(reference, ConfigFilePath());
  ASSERT_TRUE(reread.FileFound);
  EXPECT_EQ(reread.State, typed);
  EXPECT_EQ(reread.State.Source.SourceName, "DBHost:1433");
  EXPECT_EQ(GetPrivateProfileString("Public", "IfExists", "", ConfigFilePath()), "append");
  EXPECT_EQ(GetPrivateProfileString("Public", "DataCache", "", ConfigFilePath()), "false");
  // The accepted copy, as AcceptSettings forms it.
  AcceptedSettings expected;
  {
    test::TestController other;
    expected = AcceptSettings(other, typed, Home() + "other.cfg");
  }
  {
    const AcceptedSettings settings = w.Controller().Settings();
    EXPECT_EQ(settings, expected);
    EXPECT_EQ(settings.Source.SourceName, "DBHost:1433");  // as typed
    EXPECT_EQ(settings.Source.ProviderProgID, "MSDASQL");
    EXPECT_TRUE(settings.AutoBackup);
    EXPECT_TRUE(settings.TypedCells);
    EXPECT_EQ(settings.IfExists, IfSheetExists::Append);
    EXPECT_FALSE(settings.DataCache);
  }
  // The Connect command is posted, and the Task List tab comes to the front.
  EXPECT_EQ(w.OutputTabs()->currentIndex(), 1);
  EXPECT_EQ(connects, 0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return connects == 1; }, 2000));
}

// The button tests what the controls hold (here two sides that cannot connect; the successful
// tests run against the test database in TestConnectionsTest) and changes none of them.
TEST_F(ConfigDlgTest, TestConnectionsReportsEachSideFromTheControls) {
  CConfigDlg& d = Dialog();
  Box(kIdSourceProvider)->setEditText("No.Such.Provider");
  Control<QLineEdit>(kIdTargetPassword)->setText("Xyzzy-Secret");
  const ConfigFileState before = d.CurrentState();
  Control<QPushButton>(kIdTestConnections)->click();
  const std::vector<std::string> texts = m_prompter.MessageTexts();
  ASSERT_EQ(texts.size(), 4u);
  EXPECT_EQ(texts[0], "Source DB Connect ERROR!");
  EXPECT_FALSE(texts[1].empty());
  EXPECT_EQ(texts[2], "Target DB Connect ERROR!");
  for (const std::string& text : texts) EXPECT_THAT(text, Not(HasSubstr("Xyzzy-Secret")));
  EXPECT_EQ(d.CurrentState(), before);
  EXPECT_TRUE(Log().empty());
}

TEST_F(ConfigDlgTest, CloseKeepsFileAndSettings) {
  CConverterDlg& w = Window();
  CConfigDlg& d = Dialog();
  Control<QLineEdit>(kIdSourceUser)->setText("sa");
  Control<QPushButton>(kIdClose)->click();
  EXPECT_EQ(d.result(), QDialog::Rejected);
  EXPECT_FALSE(std::filesystem::exists(ConfigFilePath()));
  EXPECT_EQ(w.Controller().Settings(), AcceptedSettings{});
}

}  // namespace
}  // namespace transita
