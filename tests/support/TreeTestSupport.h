// Helpers of the tree tests: a headless controller that also records tips and folder titles,
// and an outline of a tree's items ("level text" lines indented by depth) to compare with.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "session/SchemaTreeModel.h"
#include "support/TestMigrationController.h"

namespace transita::test {

class TreeTestController : public TestMigrationController {
 public:
  ~TreeTestController() override { ShutdownRunner(); }
  void ShowTip(const std::string& text) override {
    std::lock_guard<std::mutex> lock(m_extraMutex);
    m_tipsSeen.push_back(text);
    TestMigrationController::ShowTip(text);
  }
  std::vector<std::string> Tips() const {
    std::lock_guard<std::mutex> lock(m_extraMutex);
    return m_tipsSeen;
  }
  std::string FolderTitle(Side side) const {
    std::lock_guard<std::mutex> lock(m_extraMutex);
    auto it = m_titles.find(side);
    return it == m_titles.end() ? std::string() : it->second;
  }

 protected:
  void SetFolderTitle(Side side, const std::string& title) override {
    std::lock_guard<std::mutex> lock(m_extraMutex);
    m_titles[side] = title;
  }

 private:
  mutable std::mutex m_extraMutex;
  std::vector<std::string> m_tipsSeen;
  std::map<int, std::string> m_titles;
};

// "0 root\n  1 db\n    3 Tables\n" ...: every item with its level, indented two blanks per depth;
// an expanded item is marked with "+" after its level.
inline std::string Outline(const TreeItems& items) {
  std::string out;
  auto expanded = [&](int id) {
    for (int e : items.expanded)
      if (e == id) return true;
    return false;
  };
  std::function<void(int, int)> walk = [&](int id, int depth) {
    const TreeItem& item = items.items[id];
    out += std::string(depth * 2, ' ') + std::to_string(item.level) + (expanded(id) ? "+ " : " ") + item.text + "\n";
    for (int child : item.children) walk(child, depth + 1);
  };
  for (int id : items.topLevel) walk(id, 0);
  return out;
}

// An outline without its fields and indexes (the lines of levels 4 and 6): the tree as a reload
// leaves it, before any table's details are read.
inline std::string WithoutDetails(const std::string& outline) {
  std::string out;
  size_t start = 0;
  while (start < outline.size()) {
    size_t end = outline.find('\n', start);
    end = end == std::string::npos ? outline.size() : end + 1;
    const std::string line = outline.substr(start, end - start);
    const size_t level = line.find_first_not_of(' ');
    if (level == std::string::npos || (line.compare(level, 2, "4 ") != 0 && line.compare(level, 2, "6 ") != 0))
      out += line;
    start = end;
  }
  return out;
}

// Reads the fields and indexes of every table and view the model shows, as expanding each would.
inline void LoadAllDetails(SchemaTreeModel& model) {
  const std::shared_ptr<const TreeItems> items = model.Items();
  for (const TreeItem& item : items->items)
    if (item.detailsPending) model.LoadDetails(item.id);
}

}  // namespace transita::test
