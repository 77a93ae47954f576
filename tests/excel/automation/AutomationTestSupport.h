// Helpers of the automation tests: a temporary folder, a main window stand-in that records the
// target connection steps (a SideHost over TestController), workbooks built with the file
// library, and xlrd's view of a written workbook (support/xlrd_dump.py).
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "dataaccess/ConnectionSettings.h"
#include "excel/MsExcelAutomation.h"
#include "support/TempDir.h"
#include "support/TestController.h"

namespace autotest {

using TempDir = transita::test::TempDir;

// The main window as the Excel operations see it: one target, whose connection steps and
// settings changes are recorded ("SetSource[...]" and "SetCatalog[...]" for a field a change
// gives a new value).
class TestHost : public transita::SideHost {
 public:
  transita::Controller& GetController() override { return controller; }
  std::shared_ptr<transita::Session> SideSession(transita::Side) const override { return nullptr; }
  transita::ConnectionSettings SideSettings(transita::Side) const override;
  void UpdateSideSettings(transita::Side side,
                          const std::function<void(transita::ConnectionSettings&)>& change) override;
  std::string SideCurrentDatabase(transita::Side) const override { return currentDatabase; }
  void SetSideCurrentDatabase(transita::Side, const std::string& name) override { currentDatabase = name; }
  std::string ConnectedDatabase(transita::Side) const override { return currentDatabase; }
  std::string SelectedTableDatabase(transita::Side) const override { return selectedDatabase; }
  void ReleaseSideConnection(transita::Side) override {
    connected = false;
    steps.push_back("Release");
  }
  bool ConnectSide(transita::Side) override {
    connected = true;
    steps.push_back("Connect");
    return true;
  }
  void WaitAfterStopRequest(std::chrono::milliseconds duration) override {
    waits.push_back(duration);
    steps.push_back("Wait");
  }
  int Count(const std::string& step) const;

  transita::test::TestController controller;
  std::string providerProgId = transita::kJetProgId;
  std::string catalogName;
  std::string sourceName;
  std::string currentDatabase;
  std::string selectedDatabase;
  bool connected = true;
  std::vector<std::string> steps;
  std::vector<std::chrono::milliseconds> waits;
};

struct XlrdFormat {
  int bold = 0, horizontal = 0, left = 0, right = 0, top = 0, bottom = 0, pattern = 0, patternColour = 0;
  std::string rgb;
  int fontHeight = 0;
};
struct XlrdArea {
  int sheet = -1, rowLo = 0, rowHi = 0, colLo = 0, colHi = 0;  // hi bounds exclusive
  bool operator==(const XlrdArea&) const = default;
};
struct XlrdBook {
  bool ok = false;
  std::string error;
  std::vector<std::string> sheets;
  std::map<int, std::tuple<int, int, int>> panes;  // frozen, horizontal split, vertical split
  std::map<std::pair<int, int>, int> widths;       // (sheet, column) -> 1/256 characters
  std::map<std::tuple<int, int, int>, std::string> cells;
  std::map<std::tuple<int, int, int>, XlrdFormat> formats;
  std::map<std::pair<int, int>, XlrdFormat> rowFormats;  // (sheet, row)
  std::map<std::string, XlrdArea> names;
};

XlrdBook ReadWithXlrd(const std::string& path);
// The CSV text of every sheet as Gnumeric's ssconvert reads it.
std::vector<std::string> ReadWithSsconvert(const std::string& path);

// A workbook with the given sheets, each with its rows of text cells, and defined names
// (name -> "Sheet!$A$1:$B$3"), saved at path.
struct SheetSpec {
  std::string name;
  std::vector<std::vector<std::string>> rows;
};
void WriteWorkbook(const std::string& path, const std::vector<SheetSpec>& sheets,
                   const std::vector<std::pair<std::string, std::string>>& names = {});

std::vector<unsigned char> FileBytes(const std::string& path);

}  // namespace autotest
