// The main window's two sides without a window, for the DBMS modules' tests: sessions, accepted
// settings, current databases and connected flags kept by side, and the log and prompts of a
// TestController. Tests that record more derive from it. Thread: one test thread.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "dataaccess/ConnectionSettings.h"
#include "dataaccess/Sides.h"
#include "support/TestController.h"

namespace transita::test {

class TestSideHost : public SideHost {
 public:
  Controller& GetController() override { return controller; }
  std::shared_ptr<Session> SideSession(Side side) const override { return Find(sessions, side); }
  ConnectionSettings SideSettings(Side side) const override { return Find(settings, side); }
  void UpdateSideSettings(Side side, const std::function<void(ConnectionSettings&)>& change) override {
    change(settings[side]);
  }
  std::string SideCurrentDatabase(Side side) const override { return Find(currentDatabase, side); }
  void SetSideCurrentDatabase(Side side, const std::string& name) override { currentDatabase[side] = name; }
  std::string ConnectedDatabase(Side side) const override {
    return Find(connected, side) ? Find(currentDatabase, side) : std::string();
  }
  std::string SelectedTableDatabase(Side side) const override { return Find(selectedTableDatabase, side); }
  bool ConnectSide(Side side) override { return connected[side] = true; }
  void ReleaseSideConnection(Side side) override { connected[side] = false; }

  TestController controller;
  std::map<int, std::shared_ptr<Session>> sessions;
  std::map<int, ConnectionSettings> settings;
  std::map<int, std::string> currentDatabase;
  std::map<int, bool> connected;
  std::map<int, std::string> selectedTableDatabase;

 private:
  template <class T>
  static T Find(const std::map<int, T>& values, Side side) {
    auto it = values.find(side);
    return it == values.end() ? T() : it->second;
  }
};

}  // namespace transita::test
