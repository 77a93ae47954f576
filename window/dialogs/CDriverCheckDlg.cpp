// The driver check dialog.
#include "window/dialogs/CDriverCheckDlg.h"

#include <QFontMetrics>
#include <QGroupBox>
#include <QPushButton>

#include "drivercheck/DriverCheckLayout.h"
#include "window/widgets/Controls.h"

namespace transita {

namespace {

void Place(QWidget* widget, const LayoutRect& rect) { widget->setGeometry(rect.x, rect.y, rect.width, rect.height); }

QString NoteText() {
  QString note = QString::fromStdString(DriverCheckNote());
  note.remove('\r');
  return note;
}

}  // namespace

QColor CDriverCheckDlg::StateColor(StateColour colour, const QPalette& palette) {
  switch (colour) {
    case StateColour::Red:
      return QColor(0xD0, 0x00, 0x00);
    case StateColour::Green:
      return QColor(0x00, 0x80, 0x00);
    case StateColour::Normal:
      break;
  }
  return palette.color(QPalette::WindowText);
}

CDriverCheckDlg::CDriverCheckDlg(const DriverCheckResult& result, std::function<void(const QString&)> openUrl,
                                 QWidget* parent)
    : ui::FramelessDialog(parent) {
  ui::SetControlId(this, 208);
  setObjectName("DriverCheckDialog");
  setWindowTitle("Driver Check");
  setStyleSheet("#DriverCheckDialog { border: 1px solid palette(mid); }");

  // The groups first, so the rows and links lie above them.
  auto* sourceGroup = new QGroupBox("Providers or Drivers of Source Database", this);
  auto* targetGroup = new QGroupBox(this);
  ui::SetControlId(sourceGroup, kDriverCheckSourceGroupId);
  ui::SetControlId(targetGroup, kDriverCheckTargetGroupId);
  sourceGroup->setTitle(kDriverCheckSourceCaption);
  targetGroup->setTitle(kDriverCheckTargetCaption);

  const int noteWidth = kDriverCheckWidth - 32;
  const QRect noteBounds = fontMetrics().boundingRect(QRect(0, 0, noteWidth, 1000), Qt::TextWordWrap, NoteText());
  const DriverCheckLayout layout =
      LayoutDriverCheck(kDriverCheckWidth, result.source.size(), result.target.size(), noteBounds.height() + 4);
  Place(sourceGroup, layout.source.group);
  Place(targetGroup, layout.target.group);
  AddRows(result.source, kDriverCheckSourceRowId, layout.source);
  AddRows(result.target, kDriverCheckTargetRowId, layout.target);

  const QString address = QString::fromStdString(SetupDownloadUrl());
  const struct {
    int id;
    const LayoutRect& rect;
  } links[2] = {{kDriverCheckSourceLinkId, layout.source.link}, {kDriverCheckTargetLinkId, layout.target.link}};
  for (const auto& link : links) {
    auto* button = new QPushButton(kDriverCheckLinkText, this);
    ui::SetControlId(button, link.id);
    button->setToolTip(kDriverCheckLinkToolTip);
    button->setFlat(true);
    button->setAutoDefault(false);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(
        "QPushButton { color: #1a5fb4; text-decoration: underline; border: none; text-align: right; }");
    Place(button, link.rect);
    connect(button, &QPushButton::clicked, this, [openUrl, address] { openUrl(address); });
  }

  const struct {
    int id;
    const LayoutRect& rect;
  } notes[2] = {{kDriverCheckSourceNoteId, layout.source.note}, {kDriverCheckTargetNoteId, layout.target.note}};
  for (const auto& n : notes) {
    auto* note = new QLabel(NoteText(), this);
    ui::SetControlId(note, n.id);
    note->setWordWrap(true);
    note->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Place(note, n.rect);
  }

  auto* openConfig = new QPushButton("Open Config", this);
  auto* cancel = new QPushButton("Cancel", this);
  ui::SetControlId(openConfig, 1);
  ui::SetControlId(cancel, 2);
  openConfig->setDefault(true);
  cancel->setAutoDefault(false);
  Place(openConfig, layout.openConfig);
  Place(cancel, layout.cancel);
  Commands().Add({1}, [this] { accept(); });
  Commands().Add({2}, [this] { reject(); });
  connect(openConfig, &QPushButton::clicked, this, [this] { Dispatch(1); });
  connect(cancel, &QPushButton::clicked, this, [this] { Dispatch(2); });

  setFixedSize(layout.width, layout.height);
}

QLabel* CDriverCheckDlg::AddLabel(const std::string& text, int id) {
  auto* label = new QLabel(QString::fromStdString(text), this);
  ui::SetControlId(label, id);
  const StateColour colour = StateLabelColour(text);
  if (colour != StateColour::Normal) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, StateColor(colour, palette));
    label->setPalette(palette);
    label->setAutoFillBackground(false);
  }
  return label;
}

void CDriverCheckDlg::AddRows(const std::vector<ProbeEntry>& entries, int firstId,
                              const DriverCheckGroupLayout& layout) {
  for (size_t i = 0; i < entries.size(); ++i) {
    const int id = firstId + 5 * static_cast<int>(i);
    const DriverCheckRowRects& rect = layout.rows[i];
    Place(AddLabel(entries[i].name, id), rect.name);
    Place(AddLabel(entries[i].installed, id + 1), rect.installed);
    Place(AddLabel(entries[i].usable, id + 2), rect.usable);
  }
}

}  // namespace transita
