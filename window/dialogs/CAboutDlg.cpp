// The About box.
#include "window/dialogs/CAboutDlg.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "config/Product.h"
#include "window/artwork/Artwork.h"
#include "window/widgets/Controls.h"

namespace transita {

// Builds the whole About box in its constructor and keeps no members of its own. The title, web
// address and settings text are fetched once, so they stay as they were when the box was made. The
// link and Help buttons call the functions passed in, and Close accepts the dialog. The widgets
// are children of the dialog, which deletes them with itself.
CAboutDlg::CAboutDlg(std::function<void()> openManual, std::function<void(const QString&)> openUrl,
                     const SettingsLocation& settingsLocation, QWidget* parent)
    : QDialog(parent) {
  ui::SetControlId(this, 100);
  const QString title = QString::fromStdString(ProductTitleAndVersion());
  setWindowTitle("About " + title);
  setWindowIcon(res::ProgramIcon());

  auto* icon = new QLabel(this);
  icon->setPixmap(res::ProgramPixmap(64));
  auto* text = new QLabel(title, this);
  ui::SetControlId(text, 1041);
  QFont bold = text->font();
  bold.setBold(true);
  // Relative to the label's own font, so a 10 point font becomes 12 points.
  bold.setPointSizeF(bold.pointSizeF() * 1.2);
  text->setFont(bold);
  auto* blurb = new QLabel("SQL Server to Excel 97-2003 workbook migration.", this);

  const QString maker = QString::fromStdString(MakerWebsite());
  auto* link = new QPushButton(maker, this);
  ui::SetControlId(link, 1021);
  link->setFlat(true);
  link->setCursor(Qt::PointingHandCursor);
  link->setStyleSheet("QPushButton { color: #1a5fb4; text-decoration: underline; border: none; text-align: left; }");
  // Buttons in a QDialog are auto-default unless told otherwise and would take over Enter when
  // focused. With this off here and on Help, Close stays the default button.
  link->setAutoDefault(false);
  // Captures copies, because the constructor's parameters are gone by the time of a click.
  connect(link, &QPushButton::clicked, this, [openUrl, maker] { openUrl(maker); });

  auto* help = new QPushButton("Help", this);
  ui::SetControlId(help, 3);
  help->setAutoDefault(false);
  connect(help, &QPushButton::clicked, this, [openManual] { openManual(); });
  auto* close = new QPushButton("Close", this);
  close->setDefault(true);
  connect(close, &QPushButton::clicked, this, &QDialog::accept);

  // Where this user's settings and work folders are, to be copied from.
  auto* settings = new QLabel(QString::fromStdString(SettingsLocationText(settingsLocation)), this);
  settings->setObjectName("settingsLocation");
  settings->setTextInteractionFlags(Qt::TextSelectableByMouse);

  auto* texts = new QVBoxLayout;
  texts->addWidget(text);
  texts->addWidget(blurb);
  texts->addWidget(link);
  texts->addSpacing(6);
  texts->addWidget(settings);
  auto* top = new QHBoxLayout;
  top->addWidget(icon, 0, Qt::AlignTop);
  top->addSpacing(12);
  // The stretch gives the texts the extra width when the box is widened.
  top->addLayout(texts, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(help);
  buttons->addWidget(close);
  // Made with the dialog as parent, this becomes its layout; the inner layouts get their owner
  // when they are added to another.
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addSpacing(8);
  layout->addLayout(buttons);
}

}  // namespace transita
