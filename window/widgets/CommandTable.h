// The command table of a window or dialog: command ID to handler, as a message map has it.
// Menu items, toolbar buttons and posted commands all arrive through Dispatch.
// Thread: UI thread.
#pragma once

#include <functional>
#include <map>
#include <vector>

namespace transita::ui {

class CommandTable {
 public:
  using Handler = std::function<void()>;

  // Routes `ids` to `handler` (a later entry for the same ID replaces the earlier one).
  void Add(std::initializer_list<int> ids, const Handler& handler);
  // Runs the handler of `id`; false when the table has no entry for it.
  bool Dispatch(int id) const;
  bool Has(int id) const { return m_handlers.count(id) != 0; }
  std::vector<int> Ids() const;

 private:
  std::map<int, Handler> m_handlers;
};

}  // namespace transita::ui
