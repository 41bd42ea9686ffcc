#pragma once

// The window as the logic sees it: every control operation, with controls addressed by name.
// Names are the controls' object names, given in UTF-8 (kAddressBox, kDownloadList);
// contents are texts. Rows, columns, pages and status-bar parts are 0-based.
//
// Threading: every member may be called from any thread at any time. The state lives in a
// mutex-guarded model (WindowModel), so a call returns at once with the answer the logic
// expects (InsertRow returns the new row, RowCount counts it at once); the widgets follow on
// the UI thread. Only the desktop operations inherited from Desktop may block (ShowMessage
// waits for the user). A name that is not a control of the window makes an operation do
// nothing and return the empty value.

#include <optional>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "gui/desktop.h"

namespace vantrel {

enum class ControlKind {
  kGroupBox,
  kTabControl,
  kLabel,
  kEditBox,
  kButton,
  kCheckBox,
  kListView,
  kStatusBar,
  kTimer,
  kCommonDialog,
};

class Controls : public Desktop {
 public:
  // Edit boxes (and captions of other controls).
  virtual std::string GetText(std::string_view control) = 0;
  virtual void SetText(std::string_view control, std::string_view text) = 0;
  virtual bool IsDisabled(std::string_view control) = 0;
  virtual void SetDisabled(std::string_view control, bool disabled) = 0;
  // Background colour as 0xBBGGRR.
  virtual int BackColour(std::string_view control) = 0;
  virtual void SetBackColour(std::string_view control, int colour) = 0;

  // Check boxes.
  virtual bool IsChecked(std::string_view control) = 0;
  virtual void SetChecked(std::string_view control, bool checked) = 0;

  // The caret and selection of a multi-line edit box, as byte offsets into its text. A start
  // of -1 puts the caret at the end. ReplaceSelection puts the text in place of the selection
  // and leaves the caret after it.
  virtual int SelectionStart(std::string_view control) = 0;
  virtual int SelectionLength(std::string_view control) = 0;
  virtual void SetSelection(std::string_view control, int start, int length) = 0;
  virtual void ReplaceSelection(std::string_view control, std::string_view text) = 0;

  // List views. InsertRow appends (or inserts before `position`) a row whose first cell is
  // `firstCell` and returns its index, or -1 for an unknown list.
  virtual int InsertRow(std::string_view list, std::optional<int> position = {},
                        std::string_view firstCell = {}) = 0;
  virtual void SetCellText(std::string_view list, int row, int column, std::string_view text) = 0;
  virtual std::string CellText(std::string_view list, int row, int column) = 0;
  virtual int RowCount(std::string_view list) = 0;
  virtual void DeleteAllRows(std::string_view list) = 0;
  virtual void EnsureRowVisible(std::string_view list, int row) = 0;

  // The status bar's parts and the tab control's pages.
  virtual std::string PartText(std::string_view statusBar, int part) = 0;
  virtual void SetPartText(std::string_view statusBar, int part, std::string_view text) = 0;
  // A status-bar part shown as a progress bar of 0 to 100 with its text on it; none: plain
  // text.
  virtual std::optional<int> PartProgress(std::string_view statusBar, int part) = 0;
  virtual void SetPartProgress(std::string_view statusBar, int part,
                               std::optional<int> percent) = 0;
  virtual std::string GetTabCaption(std::string_view tabControl, int page) = 0;
  virtual void SetTabCaption(std::string_view tabControl, int page, std::string_view text) = 0;

  // Timers: the period in milliseconds, 0 when stopped.
  virtual int TimerPeriod(std::string_view timer) = 0;
  virtual void SetTimerPeriod(std::string_view timer, int milliseconds) = 0;

  virtual std::string HoverTip(std::string_view control) = 0;
  virtual void ShowHoverTip(std::string_view control, std::string_view text) = 0;

  // The window's controls of one kind, in window order.
  virtual std::vector<std::string_view> ControlsOfKind(ControlKind kind) = 0;
};

}  // namespace vantrel
