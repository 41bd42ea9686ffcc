#include "engine/log_pane.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

#include "runtime/clock.h"
#include "runtime/time_format.h"
#include "window/control_names.h"

namespace vantrel {
namespace {

constexpr std::size_t kMaximumLines = 200;
constexpr std::size_t kFirstKeptLine = 100;

}  // namespace

void AppendLog(Controls& window, CriticalSectionLock& lock, std::string_view message) {
  std::lock_guard guard(lock);
  const Text text = window.GetText(kLogBox);
  const TextList lines = SplitText(text, "\r\n");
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
  const Text stamp = FormatDateTimeParts(CurrentDateTime(), std::nullopt, "hh:mm");
  window.AppendToEdit(kLogBox, {ConcatText("[", stamp, "] >>", message, "\r\n")});
}

bool WaitPumping(Desktop& desktop, long long amount, int unit) {
  long long multiplier = unit;
  switch (unit) {
    case 0:
      multiplier = 1;
      break;
    case 1:
      multiplier = 1000;
      break;
    case 2:
      multiplier = 60000;
      break;
    case 3:
      multiplier = 3600000;
      break;
    default:
      break;
  }
  using Clock = std::chrono::steady_clock;
  const auto deadline =
      Clock::now() + std::chrono::milliseconds(std::max(0LL, amount * multiplier));
  // Short slices: events are served within 10 ms while the wait lasts.
  while (Clock::now() < deadline) {
    desktop.ProcessEvents();
    const auto slice =
        std::min<Clock::duration>(deadline - Clock::now(), std::chrono::milliseconds(10));
    std::this_thread::sleep_for(slice);
  }
  return true;
}

}  // namespace vantrel
