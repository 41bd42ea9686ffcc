#pragma once

// The window's model without widgets, for tests of what the window shows: message boxes, row
// choices, the clipboard and shell opens recorded instead of shown. Thread-safe like the model.

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "gui/window_model.h"

namespace vantrel {

class RecordingWindow : public WindowModel {
 public:
  std::string ClipboardText() override;
  void ShowMessage(const Message& message) override;
  void ShowMessageLater(const Message& message) override;
  int ChooseRow(const ChoiceList& list) override;
  bool Confirm(const Message& question) override;
  void OpenWithDesktop(std::string_view target) override;
  void AppendToEdit(std::string_view editBox,
                    std::initializer_list<std::string_view> texts) override;

  void SetClipboardText(std::string_view text);
  // The answers the next questions get, in order; yes once they are used up.
  void QueueConfirmAnswer(bool yes);
  std::vector<Message> Questions();
  // Every message box shown, in order.
  std::vector<Message> Messages();
  // The rows the next lists are answered with, in order; `preselected` once they are used up.
  void QueueChoice(int row);
  // Every list asked for, in order.
  std::vector<ChoiceList> Choices();
  std::vector<std::string> OpenedWithDesktop();
  // Everything ever appended to the edit box, also what the window has cleared since.
  std::string EverAppended(std::string_view editBox);

 private:
  std::mutex mutex_;
  std::string clipboard_;
  std::vector<Message> messages_;
  std::vector<Message> questions_;
  std::deque<bool> confirmAnswers_;
  std::deque<int> choiceAnswers_;
  std::vector<ChoiceList> choices_;
  std::vector<std::string> openedWithDesktop_;
  std::map<std::string, std::string> appended_;  // by edit box
};

}  // namespace vantrel
