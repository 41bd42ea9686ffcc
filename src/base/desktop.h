#pragma once

// The desktop operations the logic calls: message boxes, a list to choose a row from, the
// clipboard, opening a folder or address with the desktop's handler, appending to an edit box
// and pumping the event loop.
// The window implements them over Qt; tests record them. The contract per member
// says which thread may call it.

#include <initializer_list>
#include <string_view>
#include <vector>

#include "base/text.h"

namespace vantrel {

// Message-box style bits (the Windows values, which callers pass as numbers).
namespace MessageBoxStyle {
inline constexpr int kOk = 0;
inline constexpr int kOkCancel = 1;
inline constexpr int kAbortRetryIgnore = 2;
inline constexpr int kYesNoCancel = 3;
inline constexpr int kYesNo = 4;
inline constexpr int kRetryCancel = 5;
inline constexpr int kIconError = 16;
inline constexpr int kIconQuestion = 32;
inline constexpr int kIconWarning = 48;
inline constexpr int kIconInformation = 64;
inline constexpr int kSystemModal = 4096;
}  // namespace MessageBoxStyle

// The number of the button that closed a message box.
enum class MessageBoxButton { kOk = 0, kCancel, kAbort, kRetry, kIgnore, kYes, kNo };

// "信息：", the title a message box has when none is given.
inline constexpr std::string_view kDefaultMessageTitle = "信息：";

// A list to pick one row from: the dialog's title, the column captions, the rows of cells,
// and the row chosen in advance.
struct ChoiceList {
  std::string title;
  std::vector<std::string> columns;
  std::vector<std::vector<std::string>> rows;
  int preselected = 0;
};

class Desktop {
 public:
  virtual ~Desktop() = default;

  // Handles the events waiting for the calling thread, then returns. UI thread only; elsewhere
  // it does nothing.
  virtual void ProcessEvents() = 0;

  // The clipboard's text; "" when it holds none. Any thread.
  virtual std::string ClipboardText() = 0;

  // Shows a modal box and blocks the calling thread until it is closed; from a thread other
  // than the UI thread, the UI thread shows it and the caller waits for the answer.
  virtual MessageBoxButton ShowMessage(std::string_view message, int style = MessageBoxStyle::kOk,
                                       std::string_view title = kDefaultMessageTitle,
                                       bool ownedByMainWindow = true) = 0;

  // Shows a box like ShowMessage without waiting for it to be closed: for threads that must
  // not wait for the user. Any thread.
  virtual void ShowMessageLater(std::string_view message, int style = MessageBoxStyle::kOk,
                                std::string_view title = kDefaultMessageTitle,
                                bool ownedByMainWindow = true) = 0;

  // Shows the list and waits for the user; the chosen row, or `preselected` when the user
  // cancels or closes the dialog (or the window is shutting down). Any thread.
  virtual int ChooseRow(const ChoiceList& list) = 0;

  // Opens a folder, file or address with the desktop's handler. The verb numbers (1 edit,
  // 2 explore, 3 find, 4 open, 5 print, else the default) and show modes have no meaning for
  // the desktop handler here and select the default action. Any thread.
  virtual void ShellOpen(std::string_view target, int verb = 0, int showMode = 2) = 0;

  // For each text: puts the caret at the end of the named edit box, scrolls it into view and
  // inserts the text there. Any thread.
  virtual void AppendToEdit(std::string_view editBox,
                            std::initializer_list<std::string_view> texts) = 0;
};

}  // namespace vantrel
