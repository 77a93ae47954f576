// The connection dialog "Config": the source and target connection settings, the stored
// options, Test Connections, Save Config and Connect. It wires its controls to the settings
// file (config/ConfigFile.h) and to the dialog logic (config/ConnectionDialogLogic.h); the
// main window owns the accepted copy. Controls carry the control IDs of the dialog's layout.
// Thread: UI thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <functional>
#include <string>

#include "config/ConfigFile.h"
#include "window/widgets/FramelessDialog.h"

namespace transita {

class MainWindowPort;

namespace ui {

// An editable, sorted combo box whose drop-down may be replaced by another action (the file
// picker of the Jet providers): `beforePopup` returns true when it took the click.
class SourceNameBox : public QComboBox {
  Q_OBJECT

 public:
  using QComboBox::QComboBox;
  std::function<bool()> beforePopup;
  void showPopup() override;
};

}  // namespace ui

// Control IDs of the dialog.
enum ConfigControl : int {
  kIdSourceDbmsType = 1009,
  kIdTargetDbmsType = 1021,
  kIdSourceGroup = 1043,
  kIdTargetGroup = 1044,
  kIdSourceProvider = 1007,
  kIdTargetProvider = 1010,
  kIdSourceNameLabel = 1047,
  kIdTargetNameLabel = 1048,
  kIdSourceName = 1017,
  kIdTargetName = 1018,
  kIdSourceCatalog = 1006,
  kIdTargetCatalog = 1013,
  kIdSourceUser = 1004,
  kIdTargetUser = 1011,
  kIdSourcePassword = 1005,
  kIdTargetPassword = 1012,
  kIdOverwriteDatabase = 1015,
  kIdOverwriteTable = 1014,
  kIdUseConfigFile = 1008,
  kIdAutoBackup = 1016,
  kIdDisplayTips = 1019,
  kIdTypedCells = 1050,
  kIdIfExistsLabel = 1051,
  kIdIfExists = 1052,
  kIdDataCache = 1053,
  kIdTestConnections = 3,
  kIdSaveConfig = 4,
  kIdConnect = 1,
  kIdClose = 2,
};

class CConfigDlg : public ui::FramelessDialog {
  Q_OBJECT

 public:
  // Reads migrator.cfg (showing or hiding the main window's "Tips" tab as it says) and fills
  // the lists; the working values reach the controls when the dialog is first shown.
  explicit CConfigDlg(MainWindowPort& mainWindow);

  // The working copy as the controls hold it now (the options as their check boxes last were).
  ConfigFileState CurrentState() const;

  // The handlers, also reached through the dialog's command table by button ID.
  void OnTestConnections();
  void OnSaveConfig();
  void OnConnect();

 protected:
  void showEvent(QShowEvent* event) override;
  // Closing the dialog removes the default workbook it made when no connection takes it.
  void done(int result) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Side {
    QComboBox* dbmsType = nullptr;
    QGroupBox* group = nullptr;
    QComboBox* provider = nullptr;
    QLabel* nameLabel = nullptr;
    ui::SourceNameBox* sourceName = nullptr;
    QLineEdit* catalog = nullptr;
    QLineEdit* user = nullptr;
    QLineEdit* password = nullptr;
  };

  void BuildControls();
  QGroupBox* BuildSide(Side& side, bool target);
  void FillDialog();
  void PutValuesIntoControls();
  void OnProviderChange(bool target);
  bool OnSourceNameDropDown(bool target);
  void OnCatalogDoubleClick(bool target);
  // The file picker for the side's source-name box or catalog box; true when a file was picked.
  bool PickDatabaseFile(bool target, bool sourceNameBox);
  void OnDisplayTips(bool checked);

  MainWindowPort& m_mainWindow;
  ConfigFileState m_state;
  bool m_initialising = false;
  bool m_valuesShown = false;
  // The default workbook the Jet providers' choice made ("Excel_New.xls"), and when it was
  // written: the dialog removes it again, untouched, when it closes without connecting to it.
  std::optional<std::string> m_madeDefault;
  std::filesystem::file_time_type m_madeDefaultTime;
  Side m_sides[2];
  QCheckBox* m_overwriteDatabase = nullptr;
  QCheckBox* m_overwriteTable = nullptr;
  QCheckBox* m_useConfigFile = nullptr;
  QCheckBox* m_autoBackup = nullptr;
  QCheckBox* m_displayTips = nullptr;
  QCheckBox* m_typedCells = nullptr;  // in the target group
  QCheckBox* m_dataCache = nullptr;   // in the target group
  QComboBox* m_ifExists = nullptr;    // in the target group: the entries in IfSheetExists's order
};

}  // namespace transita
