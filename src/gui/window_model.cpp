/*
 * Implements the Controls interface over an in-memory map holding one State per control in
 * kControlTable. Setters go through Update, which finds the control, applies a change lambda under
 * mutex_, and calls the listener after the lock is released only if the lambda reports a change.
 * Getters go through Read, which returns a default-constructed value for an unknown name. Status
 * bars and tab controls share the parts and partProgress vectors, and tab captions are simply
 * parts. rowsEpoch and the one-shot rowToShow let a view notice row moves and scroll requests
 * without copying rows.
 */
#include "gui/window_model.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace vantrel {

// Linear scan of the table; returns the first entry with that name, or nullptr when there is none.
const ControlEntry* FindControlEntry(std::string_view name) {
  for (const ControlEntry& entry : kControlTable) {
    if (entry.name == name) {
      return &entry;
    }
  }
  return nullptr;
}

// Every table entry gets a State up front, so Update and Read miss only on names outside the
// table.
WindowModel::WindowModel() {
  for (const ControlEntry& entry : kControlTable) {
    State state;
    state.entry = &entry;
    state.disabled = entry.disabled;
    // Only these kinds start with the table's text; list views, status bars and the other kinds
    // start with empty text.
    if (entry.kind == ControlKind::kEditBox || entry.kind == ControlKind::kButton ||
        entry.kind == ControlKind::kCheckBox || entry.kind == ControlKind::kLabel ||
        entry.kind == ControlKind::kGroupBox) {
      state.text = entry.text;
    }
    // Each part gets a matching progress slot with no bar, so parts and partProgress stay the same
    // length; the accessors still range-check each vector on its own.
    for (const std::string_view part : entry.parts) {
      state.partProgress.emplace_back();
      state.parts.push_back(std::string(part));
    }
    // Keys are owned strings, while the transparent std::less<> lets lookups use string_view
    // without building a string.
    states_.emplace(std::string(entry.name), std::move(state));
  }
}

void WindowModel::SetListener(Listener listener) {
  // The lock keeps this assignment from racing with an Update that is copying listener_.
  std::lock_guard lock(mutex_);
  listener_ = std::move(listener);
}

template <typename Change>
void WindowModel::Update(std::string_view control, ChangeKind kind, Change change) {
  // The listener is copied under the lock and called after it is released, so a listener that
  // calls back into the model does not deadlock on the non-recursive mutex.
  Listener listener;
  {
    std::lock_guard lock(mutex_);
    const auto it = states_.find(control);
    if (it == states_.end()) {
      // An unknown name is reported on stderr and otherwise ignored; no listener call follows.
      std::fprintf(stderr, "vantrel: no control named %.*s\n", static_cast<int>(control.size()),
                   control.data());
      return;
    }
    // A change lambda returns false for a no-op or an out-of-range request, and then the listener
    // is not told.
    if (!change(it->second)) {
      return;
    }
    listener = listener_;
  }
  if (listener) {
    listener(control, kind);
  }
}

template <typename ReadFn, typename Result>
Result WindowModel::Read(std::string_view control, ReadFn read) {
  std::lock_guard lock(mutex_);
  const auto it = states_.find(control);
  if (it == states_.end()) {
    return Result{};
  }
  return read(it->second);
}

std::string WindowModel::GetText(std::string_view control) {
  return Read(control, [](const State& s) { return s.text; });
}

void WindowModel::SetText(std::string_view control, std::string_view text) {
  Update(control, ChangeKind::kText, [&](State& s) {
    // Setting the same text keeps the selection and tells no one; a new text resets the selection
    // to the start.
    if (s.text == text) {
      return false;
    }
    s.text = text;
    s.selectionStart = 0;
    s.selectionLength = 0;
    return true;
  });
}

bool WindowModel::IsDisabled(std::string_view control) {
  return Read(control, [](const State& s) { return s.disabled; });
}

void WindowModel::SetDisabled(std::string_view control, bool disabled) {
  Update(control, ChangeKind::kState, [&](State& s) {
    // The value is stored either way, but only a real change reaches the listener.
    const bool changed = s.disabled != disabled;
    s.disabled = disabled;
    return changed;
  });
}

int WindowModel::BackColour(std::string_view control) {
  return Read(control, [](const State& s) { return s.backColour; });
}

void WindowModel::SetBackColour(std::string_view control, int colour) {
  Update(control, ChangeKind::kState, [&](State& s) {
    const bool changed = s.backColour != colour;
    s.backColour = colour;
    return changed;
  });
}

bool WindowModel::IsChecked(std::string_view control) {
  return Read(control, [](const State& s) { return s.checked; });
}

void WindowModel::SetChecked(std::string_view control, bool checked) {
  Update(control, ChangeKind::kState, [&](State& s) {
    const bool changed = s.checked != checked;
    s.checked = checked;
    return changed;
  });
}

int WindowModel::SelectionStart(std::string_view control) {
  return Read(control, [](const State& s) { return s.selectionStart; });
}

int WindowModel::SelectionLength(std::string_view control) {
  return Read(control, [](const State& s) { return s.selectionLength; });
}

void WindowModel::SetSelection(std::string_view control, int start, int length) {
  Update(control, ChangeKind::kSelection, [&](State& s) {
    const int size = static_cast<int>(s.text.size());
    // Example with text "abcdef" (size 6): start 9 or -1 moves to 6 and the length clamps to 0;
    // start 2 with length 10 keeps 2 and clamps the length to 4.
    s.selectionStart = (start < 0 || start > size) ? size : start;
    s.selectionLength = std::clamp(length, 0, size - s.selectionStart);
    // Always reported, even when the values are unchanged, so the view re-applies the selection.
    return true;
  });
}

void WindowModel::ReplaceSelection(std::string_view control, std::string_view text) {
  Update(control, ChangeKind::kText, [&](State& s) {
    // Relies on the selection lying inside the text; the other setters keep it clamped there.
    // Example: "abc" with selection (1,1) replaced by "XY" gives "aXYc" with the caret at 3.
    s.text.replace(static_cast<std::size_t>(s.selectionStart),
                   static_cast<std::size_t>(s.selectionLength), text);
    s.selectionStart += static_cast<int>(text.size());
    s.selectionLength = 0;
    return true;
  });
}

void WindowModel::AppendText(std::string_view control, std::string_view text) {
  Update(control, ChangeKind::kText, [&](State& s) {
    s.text.append(text);
    // The caret moves to the end of the new text with nothing selected.
    s.selectionStart = static_cast<int>(s.text.size());
    s.selectionLength = 0;
    return true;
  });
}

int WindowModel::InsertRow(std::string_view list, std::optional<int> position,
                           std::string_view firstCell) {
  // Stays -1 when the control is unknown or is not a list view.
  int row = -1;
  Update(list, ChangeKind::kRows, [&](State& s) {
    if (s.entry->kind != ControlKind::kListView) {
      return false;
    }
    const int count = static_cast<int>(s.rows.size());
    // A missing or out-of-range position appends. Example: with 3 rows, position 7 gives row 3 and
    // position 1 gives row 1.
    row = (position && *position >= 0 && *position < count) ? *position : count;
    // Only an insert before the end shifts existing rows, so only that case bumps the epoch.
    if (row < count) {
      ++s.rowsEpoch;
    }
    // At least one cell, so cells[0] exists even for a list with no columns. The row's width is
    // fixed here, and SetCellText refuses any column beyond it.
    std::vector<std::string> cells(std::max<std::size_t>(s.entry->columns.size(), 1));
    cells[0] = firstCell;
    s.rows.insert(s.rows.begin() + row, std::move(cells));
    return true;
  });
  return row;
}

void WindowModel::SetCellText(std::string_view list, int row, int column, std::string_view text) {
  Update(list, ChangeKind::kCells, [&](State& s) {
    // An out-of-range cell or an unchanged text is a no-op, and the listener is not called.
    if (row < 0 || row >= static_cast<int>(s.rows.size()) || column < 0 ||
        column >= static_cast<int>(s.rows[row].size()) || s.rows[row][column] == text) {
      return false;
    }
    s.rows[row][column] = text;
    return true;
  });
}

std::string WindowModel::CellText(std::string_view list, int row, int column) {
  return Read(list, [&](const State& s) -> std::string {
    if (row < 0 || row >= static_cast<int>(s.rows.size()) || column < 0 ||
        column >= static_cast<int>(s.rows[row].size())) {
      return {};
    }
    return s.rows[row][column];
  });
}

int WindowModel::RowCount(std::string_view list) {
  return Read(list, [](const State& s) { return static_cast<int>(s.rows.size()); });
}

void WindowModel::DeleteAllRows(std::string_view list) {
  // Always reported and always bumps the epoch, even when the list was already empty; any pending
  // scroll request is dropped because its row is gone.
  Update(list, ChangeKind::kRows, [](State& s) {
    s.rows.clear();
    s.rowToShow = -1;
    ++s.rowsEpoch;
    return true;
  });
}

void WindowModel::EnsureRowVisible(std::string_view list, int row) {
  Update(list, ChangeKind::kScroll, [&](State& s) {
    // The row is stored without a range check, and a newer request replaces one the view has not
    // yet taken.
    s.rowToShow = row;
    return true;
  });
}

int WindowModel::TakeRowToShow(std::string_view list) {
  // Done by hand rather than through Read because it also resets the field; std::exchange hands
  // each request out once. No listener call follows.
  std::lock_guard lock(mutex_);
  const auto it = states_.find(list);
  if (it == states_.end()) {
    return -1;
  }
  return std::exchange(it->second.rowToShow, -1);
}

unsigned WindowModel::RowsEpoch(std::string_view list) {
  return Read(list, [](const State& s) { return s.rowsEpoch; });
}

std::string WindowModel::PartText(std::string_view statusBar, int part) {
  return Read(statusBar, [&](const State& s) -> std::string {
    // An out-of-range part reads as empty.
    return (part >= 0 && part < static_cast<int>(s.parts.size())) ? s.parts[part] : std::string();
  });
}

void WindowModel::SetPartText(std::string_view statusBar, int part, std::string_view text) {
  Update(statusBar, ChangeKind::kParts, [&](State& s) {
    if (part < 0 || part >= static_cast<int>(s.parts.size()) || s.parts[part] == text) {
      return false;
    }
    s.parts[part] = text;
    return true;
  });
}

std::optional<int> WindowModel::PartProgress(std::string_view statusBar, int part) {
  return Read(statusBar, [&](const State& s) -> std::optional<int> {
    return (part >= 0 && part < static_cast<int>(s.partProgress.size())) ? s.partProgress[part]
                                                                         : std::nullopt;
  });
}

void WindowModel::SetPartProgress(std::string_view statusBar, int part,
                                  std::optional<int> percent) {
  if (percent) {
    // Clamping happens before the comparison, so 150 after 100 counts as no change.
    percent = std::clamp(*percent, 0, 100);
  }
  Update(statusBar, ChangeKind::kParts, [&](State& s) {
    if (part < 0 || part >= static_cast<int>(s.partProgress.size()) ||
        s.partProgress[part] == percent) {
      return false;
    }
    s.partProgress[part] = percent;
    return true;
  });
}

std::string WindowModel::GetTabCaption(std::string_view tabControl, int page) {
  // Tab pages are stored as the control's parts, so an out-of-range page reads as empty and
  // writing to it does nothing.
  return PartText(tabControl, page);
}

void WindowModel::SetTabCaption(std::string_view tabControl, int page, std::string_view text) {
  SetPartText(tabControl, page, text);
}

int WindowModel::TimerPeriod(std::string_view timer) {
  return Read(timer, [](const State& s) { return s.timerPeriod; });
}

void WindowModel::SetTimerPeriod(std::string_view timer, int milliseconds) {
  Update(timer, ChangeKind::kTimer, [&](State& s) {
    // A negative period is stored as 0; the change is always reported.
    s.timerPeriod = std::max(milliseconds, 0);
    return true;
  });
}

std::string WindowModel::HoverTip(std::string_view control) {
  return Read(control, [](const State& s) { return s.hoverTip; });
}

void WindowModel::ShowHoverTip(std::string_view control, std::string_view text) {
  Update(control, ChangeKind::kHoverTip, [&](State& s) {
    // Always reported, even for the same text, so the view can show the tip again.
    s.hoverTip = text;
    return true;
  });
}

std::vector<std::string_view> WindowModel::ControlsOfKind(ControlKind kind) {
  std::vector<std::string_view> names;
  // Reads the constant table rather than states_, so no lock is taken; names come in table order.
  for (const ControlEntry& entry : kControlTable) {
    if (entry.kind == kind) {
      names.push_back(entry.name);
    }
  }
  return names;
}

}  // namespace vantrel
