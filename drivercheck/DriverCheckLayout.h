// Where the driver check dialog puts its rows, groups, notes, link buttons and buttons, and the
// address its link buttons open (a setting). Plain geometry, no widget. Thread: any.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace transita {

// The dialog's client width, wide enough for the link button at eleven sixteenths of it.
inline constexpr int kDriverCheckWidth = 620;
// Control IDs: the first source row's labels are 2113, 2114, 2115, the next row's five higher;
// the target rows start at 2163; the link buttons are 2213 (source) and 2214 (target).
inline constexpr int kDriverCheckSourceRowId = 2113;
inline constexpr int kDriverCheckTargetRowId = 2163;
inline constexpr int kDriverCheckSourceLinkId = 2213;
inline constexpr int kDriverCheckTargetLinkId = 2214;
inline constexpr int kDriverCheckSourceGroupId = 1055;
inline constexpr int kDriverCheckTargetGroupId = 1056;
inline constexpr int kDriverCheckSourceNoteId = 1057;
inline constexpr int kDriverCheckTargetNoteId = 1058;

struct LayoutRect {
  int x = 0, y = 0, width = 0, height = 0;
  int Bottom() const { return y + height; }
  int Right() const { return x + width; }
  bool operator==(const LayoutRect&) const = default;
};

// One row: the name from x = 16 to 16 + 4/7 of the width, the installed state from there 80
// wide, the usable state from 16 + 6/7 of the width; 20 high.
struct DriverCheckRowRects {
  LayoutRect name, installed, usable;
};

struct DriverCheckGroupLayout {
  LayoutRect group;  // the group box around the rows and the link button
  std::vector<DriverCheckRowRects> rows;
  LayoutRect link;  // below the rows, at eleven sixteenths of the width, 180 wide
  LayoutRect note;  // below the group box
};

struct DriverCheckLayout {
  DriverCheckGroupLayout source, target;
  LayoutRect openConfig, cancel;  // 80 by 25 at the bottom right
  int width = 0, height = 0;
};

// The layout for `sourceRows` and `targetRows` rows, with notes `noteHeight` high. Rows are 20
// apart, the first at 18 below the top of its group's area.
DriverCheckLayout LayoutDriverCheck(int width, size_t sourceRows, size_t targetRows, int noteHeight);

// [Links] SetupDownload of migrator.cfg, else kDefaultSetupDownloadUrl.
std::string SetupDownloadUrl();

}  // namespace transita
