// The connection dialog: controls, their filling and their handlers.
#include "window/dialogs/CConfigDlg.h"

#include <strings.h>

#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QListView>
#include <QMouseEvent>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <mutex>

#include "config/ConnectionDialogLogic.h"
#include "platform/SettingsLocation.h"
#include "session/MigrationController.h"
#include "window/widgets/Controls.h"
#include "window/widgets/MainWindowPort.h"

namespace transita {

namespace ui {

void SourceNameBox::showPopup() {
  if (beforePopup && beforePopup()) return;
  QComboBox::showPopup();
}

}  // namespace ui

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

std::vector<std::string> Entries(const QComboBox* box) {
  std::vector<std::string> entries;
  for (int i = 0; i < box->count(); ++i) entries.push_back(box->itemText(i).toStdString());
  return entries;
}

// Adds `text` to a sorted box at its place; returns its index.
int AddSorted(QComboBox* box, const std::string& text) {
  const int index = static_cast<int>(SortedInsertPosition(Entries(box), text));
  box->insertItem(index, Q(text));
  return index;
}

// Selects the first entry that begins with `value`, else puts the value into the box's text.
// An empty value leaves a box without entries as it is.
void SelectOrSetText(QComboBox* box, const std::string& value) {
  const QSignalBlocker block(box);
  const int index = FindEntryBeginningWith(Entries(box), value);
  if (index >= 0)
    box->setCurrentIndex(index);
  else if (!value.empty())
    box->setEditText(Q(value));
  box->lineEdit()->setCursorPosition(0);
}

// An editable box that shows the beginning of a long entry when one is selected.
void MakeEditable(QComboBox* box, int id) {
  box->setEditable(true);
  box->setInsertPolicy(QComboBox::NoInsert);
  box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  box->setMinimumContentsLength(34);
  ui::SetControlId(box, id);
  QObject::connect(box, &QComboBox::currentIndexChanged, box, [box](int) { box->lineEdit()->setCursorPosition(0); });
}

// The entries of the "If the sheet exists" box, in the order of IfSheetExists.
constexpr const char* kIfExistsEntries[] = {"Fail the table", "Replace the sheet", "Append the rows"};

QLineEdit* NewEdit(QWidget* parent, int id) {
  auto* edit = new QLineEdit(parent);
  ui::SetControlId(edit, id);
  return edit;
}

}  // namespace

CConfigDlg::CConfigDlg(MainWindowPort& mainWindow)
    : ui::FramelessDialog(mainWindow.Window()), m_mainWindow(mainWindow) {
  ui::SetControlId(this, 137);
  setObjectName("ConfigDialog");
  // Creation: the settings file, and the "Tips" tab as it says.
  const LoadConfigResult loaded = LoadConfigFile(m_mainWindow.Controller(), ConfigFilePath());
  m_state = loaded.State;
  ShowSettingsInUse(m_state, m_mainWindow.Controller().Settings());
  if (loaded.FileFound) m_mainWindow.ShowTipsTab(m_state.DisplayTips);
  BuildControls();
  FillDialog();
}

void CConfigDlg::BuildControls() {
  setWindowTitle("Config");
  setStyleSheet(
      "#ConfigDialog { border: 1px solid palette(mid); }"
      "QComboBox:disabled { background: white; color: black; }");

  auto* heading = new QLabel("Config", this);
  QFont bold = heading->font();
  bold.setBold(true);
  heading->setFont(bold);

  // The DBMS type boxes: the whole list, fixed to each side's type.
  auto* types = new QHBoxLayout;
  for (int t = 0; t < 2; ++t) {
    const bool target = t == 1;
    auto* label = new QLabel(target ? "    Target DB:" : "    Source DB:", this);
    auto* box = new QComboBox(this);
    ui::SetControlId(box, target ? kIdTargetDbmsType : kIdSourceDbmsType);
    box->setEnabled(false);
    box->setMinimumWidth(140);
    m_sides[t].dbmsType = box;
    types->addWidget(label);
    types->addWidget(box);
    types->addStretch(1);
  }

  auto* groups = new QHBoxLayout;
  groups->addWidget(BuildSide(m_sides[0], false), 1);
  groups->addWidget(BuildSide(m_sides[1], true), 1);

  m_overwriteDatabase = new QCheckBox("Overwrite the same-name database", this);
  m_overwriteTable = new QCheckBox("Overwrite the same-name table", this);
  m_useConfigFile = new QCheckBox("Properties from and to config file", this);
  m_autoBackup = new QCheckBox("Auto Backup (need more time and disk space)", this);
  m_displayTips = new QCheckBox("Display Tips", this);
  ui::SetControlId(m_overwriteDatabase, kIdOverwriteDatabase);
  ui::SetControlId(m_overwriteTable, kIdOverwriteTable);
  ui::SetControlId(m_useConfigFile, kIdUseConfigFile);
  ui::SetControlId(m_autoBackup, kIdAutoBackup);
  ui::SetControlId(m_displayTips, kIdDisplayTips);
  m_overwriteDatabase->setEnabled(false);
  m_overwriteTable->setEnabled(false);
  connect(m_useConfigFile, &QCheckBox::toggled, this, [this](bool on) { m_state.UseConfigFile = on; });
  connect(m_autoBackup, &QCheckBox::toggled, this, [this](bool on) { m_state.AutoBackup = on; });
  connect(m_displayTips, &QCheckBox::toggled, this, [this](bool on) { OnDisplayTips(on); });
  auto* options = new QGridLayout;
  options->addWidget(m_overwriteDatabase, 0, 0);
  options->addWidget(m_overwriteTable, 1, 0);
  options->addWidget(m_useConfigFile, 0, 1);
  options->addWidget(m_autoBackup, 1, 1);
  options->addWidget(m_displayTips, 2, 1);

  auto* test = new QPushButton("&Test Connections", this);
  auto* save = new QPushButton("Save Config", this);
  auto* connectButton = new QPushButton("Connect", this);
  auto* close = new QPushButton("Close", this);
  ui::SetControlId(test, kIdTestConnections);
  ui::SetControlId(save, kIdSaveConfig);
  ui::SetControlId(connectButton, kIdConnect);
  ui::SetControlId(close, kIdClose);
  test->setAutoDefault(false);
  save->setAutoDefault(false);
  close->setAutoDefault(false);
  connectButton->setDefault(true);
  Commands().Add({kIdTestConnections}, [this] { OnTestConnections(); });
  Commands().Add({kIdSaveConfig}, [this] { OnSaveConfig(); });
  Commands().Add({kIdConnect}, [this] { OnConnect(); });
  Commands().Add({kIdClose}, [this] { reject(); });
  for (QPushButton* button : {test, save, connectButton, close}) {
    const int id = ui::ControlId(button);
    connect(button, &QPushButton::clicked, this, [this, id] { Dispatch(id); });
  }
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(test);
  buttons->addStretch(1);
  buttons->addWidget(save);
  buttons->addWidget(connectButton);
  buttons->addWidget(close);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(14, 10, 14, 12);
  layout->addWidget(heading);
  layout->addLayout(types);
  layout->addLayout(groups);
  layout->addLayout(options);
  layout->addSpacing(4);
  layout->addLayout(buttons);
}

QGroupBox* CConfigDlg::BuildSide(Side& side, bool target) {
  side.group = new QGroupBox(target ? "Target Database" : "Source Database", this);
  ui::SetControlId(side.group, target ? kIdTargetGroup : kIdSourceGroup);
  side.provider = new QComboBox(side.group);
  MakeEditable(side.provider, target ? kIdTargetProvider : kIdSourceProvider);
  side.nameLabel = new QLabel("Source Name:", side.group);
  ui::SetControlId(side.nameLabel, target ? kIdTargetNameLabel : kIdSourceNameLabel);
  side.sourceName = new ui::SourceNameBox(side.group);
  MakeEditable(side.sourceName, target ? kIdTargetName : kIdSourceName);
  side.catalog = NewEdit(side.group, target ? kIdTargetCatalog : kIdSourceCatalog);
  side.user = NewEdit(side.group, target ? kIdTargetUser : kIdSourceUser);
  side.password = NewEdit(side.group, target ? kIdTargetPassword : kIdSourcePassword);
  side.password->setEchoMode(QLineEdit::Password);
  side.catalog->installEventFilter(this);

  connect(side.provider, &QComboBox::currentIndexChanged, this, [this, target](int) { OnProviderChange(target); });
  side.sourceName->beforePopup = [this, target] { return OnSourceNameDropDown(target); };

  auto* grid = new QGridLayout(side.group);
  grid->setHorizontalSpacing(8);
  grid->setVerticalSpacing(6);
  int row = 0;
  auto addRow = [&](QWidget* label, QWidget* field) {
    grid->addWidget(label, row, 0);
    grid->addWidget(field, row, 1);
    // The field is named after its own label (a screen reader would take the group box's
    // title otherwise): the label's text without its colon, the group's title before it.
    if (auto* text = qobject_cast<QLabel*>(label)) {
      text->setBuddy(field);
      QString name = text->text().trimmed();
      if (name.endsWith(':')) name.chop(1);
      field->setAccessibleName(name);
    }
    ++row;
  };
  addRow(new QLabel("DB Provider:", side.group), side.provider);
  addRow(side.nameLabel, side.sourceName);
  addRow(new QLabel("Catalog Name:", side.group), side.catalog);
  addRow(new QLabel("User ID:", side.group), side.user);
  addRow(new QLabel("Password:", side.group), side.password);
  if (target) {
    // What a migration writes into the workbook: typed cells, or every value as text.
    m_typedCells = new QCheckBox("Keep number and date types", side.group);
    ui::SetControlId(m_typedCells, kIdTypedCells);
    connect(m_typedCells, &QCheckBox::toggled, this, [this](bool on) { m_state.TypedCells = on; });
    grid->addWidget(m_typedCells, row++, 1);
    // Whether a migration keeps a copy of each table's rows as a script in data_cache.
    m_dataCache = new QCheckBox("Keep a copy of the rows in data_cache", side.group);
    ui::SetControlId(m_dataCache, kIdDataCache);
    connect(m_dataCache, &QCheckBox::toggled, this, [this](bool on) { m_state.DataCache = on; });
    grid->addWidget(m_dataCache, row++, 1);
    // What a migration does with a table whose sheet the workbook holds already.
    auto* ifExistsLabel = new QLabel("If the sheet exists:", side.group);
    ui::SetControlId(ifExistsLabel, kIdIfExistsLabel);
    m_ifExists = new QComboBox(side.group);
    ui::SetControlId(m_ifExists, kIdIfExists);
    for (const char* entry : kIfExistsEntries) m_ifExists->addItem(entry);
    connect(m_ifExists, &QComboBox::currentIndexChanged, this,
            [this](int index) { m_state.IfExists = static_cast<IfSheetExists>(index); });
    addRow(ifExistsLabel, m_ifExists);
  }
  grid->setColumnStretch(1, 1);
  return side.group;
}

void CConfigDlg::FillDialog() {
  m_initialising = true;
  const std::vector<std::string>& types = DbmsTypeList();
  const int typeIndex[2] = {kSourceDbmsTypeIndex, kTargetDbmsTypeIndex};
  for (int t = 0; t < 2; ++t) {
    Side& side = m_sides[t];
    side.dbmsType->clear();
    for (const std::string& type : types) side.dbmsType->addItem(Q(type));
    side.dbmsType->setCurrentIndex(typeIndex[t]);
    side.group->setTitle(side.dbmsType->currentText());
  }
  for (int t = 0; t < 2; ++t) {
    Side& side = m_sides[t];
    ConnectionSettings& settings = t == 0 ? m_state.Source : m_state.Target;
    const std::vector<std::string> providers = ProviderListForDbmsType(side.dbmsType->currentText().toStdString());
    {
      const QSignalBlocker block(side.provider);
      side.provider->clear();
      for (const std::string& provider : providers) side.provider->addItem(Q(provider));
      const int index = SelectProviderIndex(providers, settings.Provider);
      side.provider->setCurrentIndex(index);
      if (index >= 0 && strcasecmp(providers[index].c_str(), settings.Provider.c_str()) != 0)
        settings.Provider = providers[index];
    }
    OnProviderChange(t == 1);
  }
  m_initialising = false;
}

void CConfigDlg::showEvent(QShowEvent* event) {
  if (!m_valuesShown) {
    m_valuesShown = true;
    PutValuesIntoControls();
  }
  ui::FramelessDialog::showEvent(event);
}

void CConfigDlg::PutValuesIntoControls() {
  for (int t = 0; t < 2; ++t) {
    const Side& side = m_sides[t];
    const ConnectionSettings& settings = t == 0 ? m_state.Source : m_state.Target;
    SelectOrSetText(side.provider, settings.Provider);
    SelectOrSetText(side.sourceName, settings.SourceName);
    side.catalog->setText(Q(settings.CatalogName));
    side.user->setText(Q(settings.UserID));
    side.password->setText(Q(settings.PassWord));
  }
  const QSignalBlocker b1(m_useConfigFile), b2(m_autoBackup), b3(m_displayTips), b4(m_typedCells);
  m_useConfigFile->setChecked(m_state.UseConfigFile);
  m_autoBackup->setChecked(m_state.AutoBackup);
  m_displayTips->setChecked(m_state.DisplayTips);
  m_typedCells->setChecked(m_state.TypedCells);
  const QSignalBlocker b6(m_dataCache);
  m_dataCache->setChecked(m_state.DataCache);
  const QSignalBlocker b5(m_ifExists);
  m_ifExists->setCurrentIndex(static_cast<int>(m_state.IfExists));
}

ConfigFileState CConfigDlg::CurrentState() const {
  ConfigFileState state = m_state;
  for (int t = 0; t < 2; ++t) {
    const Side& side = m_sides[t];
    ConnectionSettings& settings = t == 0 ? state.Source : state.Target;
    settings.Provider = side.provider->currentText().toStdString();
    settings.SourceName = side.sourceName->currentText().toStdString();
    settings.CatalogName = side.catalog->text().toStdString();
    settings.UserID = side.user->text().toStdString();
    settings.PassWord = side.password->text().toStdString();
    settings.DbmsType = t == 0 ? kSourceDbmsType : kTargetDbmsType;
  }
  return state;
}

void CConfigDlg::OnProviderChange(bool target) {
  Side& side = m_sides[target ? 1 : 0];
  side.sourceName->clear();
  const std::string provider =
      (side.provider->currentIndex() >= 0 ? side.provider->currentText() : side.provider->itemText(0)).toStdString();
  const SourceNameChoices choices = ProviderChangeChoices(provider, side.dbmsType->currentText().toStdString());
  if (choices.label) side.nameLabel->setText(Q(*choices.label));
  for (const std::string& name : choices.names) side.sourceName->addItem(Q(name));
  side.sourceName->setCurrentIndex(choices.selected);
  if (choices.selected < 0) side.sourceName->setEditText(choices.editText ? Q(*choices.editText) : QString());

  // The Jet providers get a default workbook on the target when the user chooses them.
  if (!m_initialising && target && IsJetProviderName(provider)) {
    const std::string expected = DefaultWorkbookPath(m_mainWindow.Controller().Sides().ConnectedDatabase(kTargetSide),
                                                     DataDirectory(), provider);
    std::error_code ec;
    const bool existed = std::filesystem::exists(expected, ec);
    const std::string path = PrepareDefaultWorkbook(m_mainWindow.Controller().Sides(), DataDirectory(), provider);
    if (!existed && std::filesystem::is_regular_file(path, ec)) {
      m_madeDefault = path;
      m_madeDefaultTime = std::filesystem::last_write_time(path, ec);
    }
    side.sourceName->setCurrentIndex(AddSorted(side.sourceName, path));
  }
}

bool CConfigDlg::OnSourceNameDropDown(bool target) {
  const Side& side = m_sides[target ? 1 : 0];
  if (!IsJetProviderName(side.provider->currentText().toStdString())) return false;
  PickDatabaseFile(target, true);
  return true;
}

void CConfigDlg::OnCatalogDoubleClick(bool target) {
  const Side& side = m_sides[target ? 1 : 0];
  if (IsJetProviderName(side.provider->currentText().toStdString())) return;
  if (PickDatabaseFile(target, false) && !side.catalog->text().isEmpty()) {
    side.sourceName->setCurrentIndex(-1);
    side.sourceName->setEditText(QString());
  }
}

bool CConfigDlg::PickDatabaseFile(bool target, bool sourceNameBox) {
  const Side& side = m_sides[target ? 1 : 0];
  const FileDialogRequest request = DatabaseFileRequest(side.group->title().toStdString());
  const std::optional<std::string> path = m_mainWindow.Controller().GetPrompter().OpenFileName(request);
  QWidget* box = sourceNameBox ? static_cast<QWidget*>(side.sourceName) : side.catalog;
  if (path) {
    if (sourceNameBox) {
      side.catalog->clear();
      // A path wider than the drop-down list widens it.
      const int textWidth = side.sourceName->fontMetrics().horizontalAdvance(Q(*path));
      const int allowance =
          4 * style()->pixelMetric(QStyle::PM_DefaultFrameWidth) + style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 1;
      QAbstractItemView* list = side.sourceName->view();
      if (std::max(list->minimumWidth(), side.sourceName->width()) - allowance < textWidth)
        list->setMinimumWidth(textWidth + allowance);
      side.sourceName->setCurrentIndex(AddSorted(side.sourceName, *path));
    } else {
      side.catalog->setText(Q(*path));
    }
  }
  box->setFocus();
  return path.has_value();
}

void CConfigDlg::OnDisplayTips(bool checked) {
  m_state.DisplayTips = checked;
  m_mainWindow.ShowTipsTab(checked);
}

bool CConfigDlg::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonDblClick && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    // The source's catalog is a database on the server, never a file: a double click there
    // selects a word, as in any field.
    if (watched == m_sides[1].catalog) {
      OnCatalogDoubleClick(true);
      return true;
    }
  }
  return ui::FramelessDialog::eventFilter(watched, event);
}

// The values as the controls hold them; TestConnections keeps each side's display name beside
// its ProgID, so the builders recognise "TCP/IP:Port".
void CConfigDlg::done(int result) {
  // The default workbook stays when the dialog connects to it; otherwise (closed, or another
  // workbook chosen) it goes, unless something has written it since.
  if (m_madeDefault) {
    const bool taken = result == QDialog::Accepted && CurrentState().Target.SourceName == *m_madeDefault;
    std::error_code ec;
    if (!taken && std::filesystem::is_regular_file(*m_madeDefault, ec) &&
        std::filesystem::last_write_time(*m_madeDefault, ec) == m_madeDefaultTime)
      std::filesystem::remove(*m_madeDefault, ec);
    m_madeDefault.reset();
  }
  ui::FramelessDialog::done(result);
}

void CConfigDlg::OnTestConnections() {
  // Away from the window's thread: a server that does not answer never freezes the dialog.
  MigrationController& controller = m_mainWindow.Controller();
  const ConfigFileState state = CurrentState();
  controller.RunAwayFromUi(kBusyTesting, [&controller, state](const CancelToken& token) {
    TestConnections(controller, state, [&token] { return token.cancelled.load(); });
  });
}

void CConfigDlg::OnSaveConfig() {
  const ConfigFileState state = CurrentState();
  // Settings saved with the default workbook name it: it stays.
  if (SaveConfigFile(m_mainWindow.Controller(), state, ConfigFilePathForSaving()) && m_madeDefault &&
      state.Target.SourceName == *m_madeDefault)
    m_madeDefault.reset();
}

void CConfigDlg::OnConnect() {
  MigrationController& controller = m_mainWindow.Controller();
  const AcceptedSettings accepted = AcceptSettings(controller, CurrentState(), ConfigFilePathForSaving());
  controller.SetSettings(accepted);
  accept();
  m_mainWindow.DispatchLater(kCmdConnectButton);
  m_mainWindow.ShowOutputTab(OutputTab::TaskList);
}

}  // namespace transita
