#include "gui/log_pane.h"

#include <algorithm>
#include <mutex>

#include "base/time_format.h"
#include "gui/control_table.h"

namespace vantrel {
namespace {

constexpr std::size_t kMaximumLines = 200;
constexpr std::size_t kFirstKeptLine = 100;

}  // namespace

void AppendLog(Controls& window, std::mutex& lock, std::string_view message) {
  std::lock_guard guard(lock);
  const std::string text = window.GetText(kLogBox);
  const std::vector<std::string> lines = Split(text, "\r\n");
  if (lines.size() > kMaximumLines) {
    // Cut at the 100th line itself rather than at the first line equal to it, so repeated
    // lines (the same failure logged again and again) still trim the pane.
    std::size_t cut = 0;
    for (std::size_t i = 0; i + 1 < kFirstKeptLine; ++i) {
      cut += lines[i].size() + 2;
    }
    window.SetSelection(kLogBox, 0, static_cast<int>(cut));
    window.ReplaceSelection(kLogBox, "");
    window.SetSelection(kLogBox, -1, 0);
  }
  const std::string stamp = LogClock();
  window.AppendToEdit(kLogBox, {ConcatText("[", stamp, "] >>", message, "\r\n")});
}

}  // namespace vantrel
