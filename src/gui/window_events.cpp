/*
 * Looks up which WindowEvents handler a control's event should run, so the window can dispatch by
 * control name and event kind alone. The routes table pairs control names from the control table
 * with pointers to WindowEvents members. HandlerOf scans it in order and returns the address of
 * the matching member inside the caller's events object. One handler can serve several routes:
 * chooseFolder answers both the folder box's double click and the browse button.
 */
#include "gui/window_events.h"

#include "gui/control_table.h"

namespace vantrel {
namespace {

struct Route {
  std::string_view control;
  ControlEvent event;
  // A pointer to member rather than a function, so one constexpr table serves any WindowEvents
  // object.
  WindowEvents::Handler WindowEvents::*handler;
};

constexpr Route kRoutes[] = {
    {kParseButton, ControlEvent::kClicked, &WindowEvents::add},
    {kStartButton, ControlEvent::kClicked, &WindowEvents::start},
    {kPauseButton, ControlEvent::kClicked, &WindowEvents::pause},
    {kResumeButton, ControlEvent::kClicked, &WindowEvents::resume},
    {kStopButton, ControlEvent::kClicked, &WindowEvents::stop},
    {kClearButton, ControlEvent::kClicked, &WindowEvents::clear},
    {kMergeButton, ControlEvent::kClicked, &WindowEvents::merge},
    {kStartAllButton, ControlEvent::kClicked, &WindowEvents::startAll},
    {kOpenFolderButton, ControlEvent::kClicked, &WindowEvents::openFolder},
    {kAutoNamingCheck, ControlEvent::kClicked, &WindowEvents::autoNamingClicked},
    {kThreadBox, ControlEvent::kContentChanged, &WindowEvents::threadCountChanged},
    {kAddressBox, ControlEvent::kDoubleClicked, &WindowEvents::addressDoubleClicked},
    {kAddressBox, ControlEvent::kMouseMoved, &WindowEvents::addressHovered},
    {kFolderBox, ControlEvent::kDoubleClicked, &WindowEvents::chooseFolder},
    {kBrowseButton, ControlEvent::kClicked, &WindowEvents::chooseFolder},
    {kFolderBox, ControlEvent::kMouseMoved, &WindowEvents::folderHovered},
};

}  // namespace

WindowEvents::Handler* HandlerOf(WindowEvents& events, std::string_view control,
                                 ControlEvent event) {
  for (const Route& route : kRoutes) {
    if (route.control == control && route.event == event) {
      // Points into the caller's events object, so it is usable only while that object lives; the
      // Handler it points to may still be empty.
      return &(events.*route.handler);
    }
  }
  // Any pair without a route, and any member without a route such as tick, ends here.
  return nullptr;
}

}  // namespace vantrel
