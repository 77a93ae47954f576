// The driver check dialog: the probe's rows of both sides with their states coloured, the link
// buttons to the vendor's setup page, "Open Config" and "Cancel". It only shows the result of
// RunDriverCheck (drivercheck/ProviderProbe.h), laid out by drivercheck/DriverCheckLayout.h.
// Thread: UI thread.
#pragma once

#include <QLabel>
#include <QString>
#include <functional>

#include "drivercheck/DriverCheckLayout.h"
#include "drivercheck/ProviderProbe.h"
#include "window/widgets/FramelessDialog.h"

namespace transita {

class CDriverCheckDlg : public ui::FramelessDialog {
  Q_OBJECT

 public:
  // `openUrl` opens a link button's address. "Open Config" accepts the dialog (the caller then
  // posts the Config command); "Cancel" rejects it.
  CDriverCheckDlg(const DriverCheckResult& result, std::function<void(const QString&)> openUrl,
                  QWidget* parent = nullptr);

  // The colour a state label is drawn in (red, green, or the palette's text colour).
  static QColor StateColor(StateColour colour, const QPalette& palette);

 private:
  void AddRows(const std::vector<ProbeEntry>& entries, int firstId, const DriverCheckGroupLayout& layout);
  QLabel* AddLabel(const std::string& text, int id);
};

}  // namespace transita
