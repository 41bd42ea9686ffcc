#pragma once

// The window's state behind the control interface: texts, checks, enable states, colours,
// selections, list rows, status parts, tab captions, timer periods and hover tips of every
// control in the control table, guarded by one mutex. Any thread reads and writes it at once.
// A view (the Qt window) registers a listener to learn what changed; the listener runs on the
// calling thread after the lock is released, so it must only schedule work for the UI thread.
// The desktop operations stay abstract: the Qt window supplies them, and tests record them.

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

#include "gui/control_table.h"
#include "gui/controls.h"

namespace vantrel {

enum class ChangeKind {
  kText,
  kState,
  kSelection,
  kRows,
  kCells,
  kParts,
  kTimer,
  kHoverTip,
  kScroll
};

class WindowModel : public Controls {
 public:
  using Listener = std::function<void(std::string_view control, ChangeKind kind)>;

  WindowModel();

  // Set before the model is shared between threads.
  void SetListener(Listener listener);

  std::string GetText(std::string_view control) override;
  void SetText(std::string_view control, std::string_view text) override;
  bool IsDisabled(std::string_view control) override;
  void SetDisabled(std::string_view control, bool disabled) override;
  int BackColour(std::string_view control) override;
  void SetBackColour(std::string_view control, int colour) override;
  bool IsChecked(std::string_view control) override;
  void SetChecked(std::string_view control, bool checked) override;
  int SelectionStart(std::string_view control) override;
  int SelectionLength(std::string_view control) override;
  void SetSelection(std::string_view control, int start, int length) override;
  void ReplaceSelection(std::string_view control, std::string_view text) override;
  int InsertRow(std::string_view list, std::optional<int> position = {},
                std::string_view firstCell = {}) override;
  void SetCellText(std::string_view list, int row, int column, std::string_view text) override;
  std::string CellText(std::string_view list, int row, int column) override;
  int RowCount(std::string_view list) override;
  void DeleteAllRows(std::string_view list) override;
  void EnsureRowVisible(std::string_view list, int row) override;
  std::string PartText(std::string_view statusBar, int part) override;
  void SetPartText(std::string_view statusBar, int part, std::string_view text) override;
  std::optional<int> PartProgress(std::string_view statusBar, int part) override;
  void SetPartProgress(std::string_view statusBar, int part, std::optional<int> percent) override;
  std::string GetTabCaption(std::string_view tabControl, int page) override;
  void SetTabCaption(std::string_view tabControl, int page, std::string_view text) override;
  int TimerPeriod(std::string_view timer) override;
  void SetTimerPeriod(std::string_view timer, int milliseconds) override;
  std::string HoverTip(std::string_view control) override;
  void ShowHoverTip(std::string_view control, std::string_view text) override;
  std::vector<std::string_view> ControlsOfKind(ControlKind kind) override;

  // Appends at the end of an edit box, caret after the text. The desktop operation
  // AppendToEdit of both windows is this.
  void AppendText(std::string_view control, std::string_view text);

  // The row the view should scroll to, -1 when none was asked since the last call.
  int TakeRowToShow(std::string_view list);

  // Grows whenever existing rows move or go (DeleteAllRows, InsertRow before the end), so a
  // view that only counts rows knows when its rows are no longer the model's.
  unsigned RowsEpoch(std::string_view list);

 private:
  struct State {
    const ControlEntry* entry = nullptr;
    std::string text;
    bool disabled = false;
    bool checked = false;
    int backColour = 0xFFFFFF;
    int selectionStart = 0;
    int selectionLength = 0;
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> parts;
    std::vector<std::optional<int>> partProgress;
    int timerPeriod = 0;
    std::string hoverTip;
    int rowToShow = -1;
    unsigned rowsEpoch = 0;
  };

  // Runs change(state) under the lock when the control exists, then tells the listener.
  template <typename Change>
  void Update(std::string_view control, ChangeKind kind, Change change);
  template <typename ReadFn, typename Result = std::invoke_result_t<ReadFn, const State&>>
  Result Read(std::string_view control, ReadFn read);

  std::mutex mutex_;
  std::map<std::string, State, std::less<>> states_;
  Listener listener_;
};

}  // namespace vantrel
