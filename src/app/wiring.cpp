#include "app/wiring.h"

#include "ui/folder_dialog.h"
#include "ui/shell_events.h"

namespace vantrel {

void BindEvents(EventTable& events, QtControls& controls, MainWindow& window) {
  BindShellEvents(events, controls,
                  [&window](std::string_view title) { return BrowseForFolder(title, &window); });
}

}  // namespace vantrel
