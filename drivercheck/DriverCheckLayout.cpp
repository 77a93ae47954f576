// The driver check dialog's geometry and its link address.
#include "drivercheck/DriverCheckLayout.h"

#include <algorithm>

#include "config/ConfigFile.h"
#include "drivercheck/ProviderProbe.h"
#include "platform/Profile.h"

namespace transita {

namespace {

constexpr int kMargin = 8;  // the group boxes' distance from the dialog's edges
constexpr int kRowHeight = 20;
constexpr int kFirstRow = 18;  // the first row below the top of its group's area
constexpr int kLinkHeight = 22;
constexpr int kButtonWidth = 80;
constexpr int kButtonHeight = 25;

DriverCheckGroupLayout LayoutGroup(int width, int top, size_t rows, int noteHeight) {
  DriverCheckGroupLayout group;
  const int nameRight = 16 + width * 4 / 7;
  const int usableLeft = 16 + width * 6 / 7;
  for (size_t i = 0; i < rows; ++i) {
    const int y = top + kFirstRow + static_cast<int>(i) * kRowHeight;
    DriverCheckRowRects row;
    row.name = {16, y, nameRight - 16, kRowHeight};
    row.installed = {nameRight, y, 80, kRowHeight};
    // The usable state gets what is left up to the group's edge (at least 50).
    row.usable = {usableLeft, y, std::max(50, width - kMargin - 4 - usableLeft), kRowHeight};
    group.rows.push_back(row);
  }
  const int rowsBottom = top + kFirstRow + static_cast<int>(rows) * kRowHeight;
  const int linkLeft = width * 11 / 16;
  group.link = {linkLeft, rowsBottom + 4, std::min(180, width - kMargin - 4 - linkLeft), kLinkHeight};
  group.group = {kMargin, top, width - 2 * kMargin, group.link.Bottom() + 6 - top};
  group.note = {16, group.group.Bottom() + 4, width - 32, noteHeight};
  return group;
}

}  // namespace

DriverCheckLayout LayoutDriverCheck(int width, size_t sourceRows, size_t targetRows, int noteHeight) {
  DriverCheckLayout layout;
  layout.width = width;
  layout.source = LayoutGroup(width, 6, sourceRows, noteHeight);
  layout.target = LayoutGroup(width, layout.source.note.Bottom() + 10, targetRows, noteHeight);
  const int buttonsTop = layout.target.note.Bottom() + 10;
  layout.cancel = {width - kMargin - kButtonWidth, buttonsTop, kButtonWidth, kButtonHeight};
  layout.openConfig = {layout.cancel.x - 8 - kButtonWidth, buttonsTop, kButtonWidth, kButtonHeight};
  layout.height = layout.cancel.Bottom() + 10;
  return layout;
}

std::string SetupDownloadUrl() {
  return GetPrivateProfileString("Links", "SetupDownload", kDefaultSetupDownloadUrl, ConfigFilePath());
}

}  // namespace transita
