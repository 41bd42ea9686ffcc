#include "gui/event_table.h"

namespace vantrel {

void EventTable::Bind(std::string_view control, ControlEvent event, Handler handler) {
  handlers_[{std::string(control), event}] = std::move(handler);
}

bool EventTable::IsBound(std::string_view control, ControlEvent event) const {
  return handlers_.find(std::pair{std::string(control), event}) != handlers_.end();
}

bool EventTable::Dispatch(std::string_view control, ControlEvent event) const {
  const auto it = handlers_.find(std::pair{std::string(control), event});
  if (it == handlers_.end() || !it->second) {
    return false;
  }
  // A copy, so a handler that rebinds its own event does not destroy itself while running.
  const Handler handler = it->second;
  handler();
  return true;
}

}  // namespace vantrel
