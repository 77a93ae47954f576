// Command dispatch by ID.
#include "window/widgets/CommandTable.h"

namespace transita::ui {

void CommandTable::Add(std::initializer_list<int> ids, const Handler& handler) {
  for (int id : ids) m_handlers[id] = handler;
}

bool CommandTable::Dispatch(int id) const {
  auto it = m_handlers.find(id);
  if (it == m_handlers.end()) return false;
  Handler handler = it->second;  // a handler may change the table
  handler();
  return true;
}

std::vector<int> CommandTable::Ids() const {
  std::vector<int> ids;
  for (const auto& [id, handler] : m_handlers) ids.push_back(id);
  return ids;
}

}  // namespace transita::ui
