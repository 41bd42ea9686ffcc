/*
 * Keeps the window size and the column widths of the three lists as plain key/value pairs in one
 * section of the ini settings file. Size is stored as "WIDTHxHEIGHT" and widths as a
 * comma-separated list. ReadNumbers accepts a value only if every part is valid, so a damaged
 * entry is dropped whole and the window falls back to its defaults instead of using partial
 * widths. LayoutChanges builds the same data as ini changes, so it can be merged into a single
 * settings write; WriteWindowLayout just passes those changes on.
 */
#include "gui/window_layout.h"

#include "base/ini.h"
#include "base/text.h"
#include "gui/control_table.h"

namespace vantrel {
namespace {

// The keys of the lists' column widths; ASCII, so the GBK file holds them as they are.
struct ColumnsKey {
  std::string_view list;
  std::string_view key;
};
constexpr ColumnsKey kColumnsKeys[] = {
    {kQueueList, "queue_columns"},
    {kFailedList, "failed_columns"},
    {kDownloadList, "download_columns"},
};
constexpr std::string_view kSizeKey = "size";
// Widths beyond this are taken for damage, not for a choice.
constexpr int kLargestLength = 20000;

// Example: "800x600" split on "x" gives {800, 600}; "120, abc" or "90,,80" gives an empty list,
// because one bad part discards every part.
std::vector<int> ReadNumbers(std::string_view text, std::string_view separator) {
  std::vector<int> numbers;
  // A blank value yields no numbers rather than a single empty part.
  if (Trim(text).empty()) {
    return numbers;
  }
  for (const std::string& part : Split(text, separator)) {
    const std::string_view digits = Trim(part);
    // The five-digit limit keeps ParseInteger below 100000 before the range check runs.
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos ||
        digits.size() > 5) {
      return {};
    }
    const int number = ParseInteger(digits);
    // Any width above 20000 rejects the whole list, not just that entry.
    if (number > kLargestLength) {
      return {};
    }
    numbers.push_back(number);
  }
  return numbers;
}

std::string JoinNumbers(const std::vector<int>& numbers, std::string_view separator) {
  std::string text;
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    // The separator goes only before items after the first: {80, 120} becomes "80,120".
    text += ConcatText(i > 0 ? separator : "", std::to_string(numbers[i]));
  }
  return text;
}

}  // namespace

WindowLayout ReadWindowLayout(std::string_view settingsPath) {
  const std::string text = ReadIniText(settingsPath);
  WindowLayout layout;
  const std::vector<int> size = ReadNumbers(IniValueIn(text, kLayoutSection, kSizeKey), "x");
  // One number or three leave width and height at 0, which means the first-look size.
  if (size.size() == 2) {
    layout.width = size[0];
    layout.height = size[1];
  }
  for (const ColumnsKey& key : kColumnsKeys) {
    std::vector<int> widths = ReadNumbers(IniValueIn(text, kLayoutSection, key.key), ",");
    // An empty or rejected list leaves the list out of the map, so its default widths stay.
    if (!widths.empty()) {
      layout.columns.emplace(std::string(key.list), std::move(widths));
    }
  }
  return layout;
}

bool WriteWindowLayout(std::string_view settingsPath, const WindowLayout& layout) {
  return WriteIniValues(settingsPath, LayoutChanges(layout));
}

std::vector<IniChange> LayoutChanges(const WindowLayout& layout) {
  std::vector<IniChange> changes;
  // The size is always written, even as "0x0"; column keys are written only for lists present in
  // the map.
  changes.push_back(
      {.section = std::string(kLayoutSection),
       .key = std::string(kSizeKey),
       .value = ConcatText(std::to_string(layout.width), "x", std::to_string(layout.height))});
  for (const ColumnsKey& key : kColumnsKeys) {
    const auto found = layout.columns.find(key.list);
    if (found != layout.columns.end()) {
      changes.push_back({.section = std::string(kLayoutSection),
                         .key = std::string(key.key),
                         .value = JoinNumbers(found->second, ",")});
    }
  }
  return changes;
}

}  // namespace vantrel
