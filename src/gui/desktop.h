#pragma once

// The desktop operations the logic calls: message boxes, a list to choose a row from, the
// clipboard, opening a folder or address with the desktop's handler and appending to an edit
// box.
// The window implements them over Qt; tests record them. The contract per member
// says which thread may call it.

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel {

// "信息：", the title a message box has when none is given.
inline constexpr std::string_view kDefaultMessageTitle = "信息：";

// Whose child a message box is: the main window's, or its own (for a window that may be gone).
enum class MessageOwner { kMainWindow, kNone };

// A message box with its one button, "OK".
struct Message {
  std::string text;
  std::string title{kDefaultMessageTitle};
  bool informationIcon = false;
  MessageOwner owner = MessageOwner::kMainWindow;
};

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

  // The clipboard's text; "" when it holds none. Any thread.
  virtual std::string ClipboardText() = 0;

  // Shows a modal box and blocks the calling thread until it is closed; from a thread other
  // than the UI thread, the UI thread shows it and the caller waits.
  virtual void ShowMessage(const Message& message) = 0;

  // Shows a box like ShowMessage without waiting for it to be closed: for threads that must
  // not wait for the user. Any thread.
  virtual void ShowMessageLater(const Message& message) = 0;

  // Shows the list and waits for the user; the chosen row, or `preselected` when the user
  // cancels or closes the dialog (or the window is shutting down). Any thread.
  virtual int ChooseRow(const ChoiceList& list) = 0;

  // Asks a yes/no question and waits for the answer: true for "是". Closing the box (or a
  // window shutting down) answers no. Any thread.
  virtual bool Confirm(const Message& question) = 0;

  // Opens a folder, file or address with the desktop's handler. Any thread; it does not wait
  // for the handler, and a handler that fails is reported where the desktop was told to.
  virtual void OpenWithDesktop(std::string_view target) = 0;

  // For each text: puts the caret at the end of the named edit box, scrolls it into view and
  // inserts the text there. Any thread.
  virtual void AppendToEdit(std::string_view editBox,
                            std::initializer_list<std::string_view> texts) = 0;
};

}  // namespace vantrel
