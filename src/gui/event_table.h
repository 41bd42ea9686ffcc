#pragma once

// The window's event table: which handler runs when a control is clicked, double-clicked,
// changed, hovered or ticks. The window dispatches on the UI thread; the wiring binds
// handlers before the window is shown. An event without a handler is ignored.

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>

namespace vantrel {

enum class ControlEvent {
  kClicked,         // buttons and check boxes, after the model holds the new check state
  kDoubleClicked,   // edit boxes
  kContentChanged,  // edit boxes, whoever changed the content
  kMouseMoved,      // edit boxes
  kTick,            // timers
};

class EventTable {
 public:
  using Handler = std::function<void()>;

  // Replaces any handler bound before to the same control and event.
  void Bind(std::string_view control, ControlEvent event, Handler handler);
  bool IsBound(std::string_view control, ControlEvent event) const;
  // Runs the handler; false when none is bound.
  bool Dispatch(std::string_view control, ControlEvent event) const;

 private:
  std::map<std::pair<std::string, ControlEvent>, Handler, std::less<>> handlers_;
};

}  // namespace vantrel
