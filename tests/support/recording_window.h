#pragma once

// The window's model without widgets, for tests of what the window shows: message boxes, row
// choices, the clipboard and shell opens recorded instead of shown. Thread-safe like the model.

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "gui/window_model.h"

namespace vantrel {

class RecordingWindow : public WindowModel {
 public:
  void ProcessEvents() override;
  std::string ClipboardText() override;
  void ShowMessage(const Message& message) override;
  void ShowMessageLater(const Message& message) override;
  int ChooseRow(const ChoiceList& list) override;
  void OpenWithDesktop(std::string_view target) override;
  void AppendToEdit(std::string_view editBox,
                    std::initializer_list<std::string_view> texts) override;

  void SetClipboardText(std::string_view text);
  // Runs `clicks` from ProcessEvents on the calling thread, which plays the UI thread: what a
  // user does while the logic keeps the window's events served. Empty removes it.
  void SetEventHook(std::function<void()> clicks);
  // The answers the next message boxes give, in order; OK once they are used up.
  std::vector<Message> Messages();
  // The rows the next lists are answered with, in order; `preselected` once they are used up.
  void QueueChoice(int row);
  // Every list asked for, in order.
  std::vector<ChoiceList> Choices();
  std::vector<std::string> OpenedWithDesktop();
  int ProcessEventsCalls() const { return processEventsCalls_; }

 private:
  std::mutex mutex_;
  std::string clipboard_;
  std::vector<Message> messages_;
  std::deque<int> choiceAnswers_;
  std::vector<ChoiceList> choices_;
  std::vector<std::string> openedWithDesktop_;
  std::atomic<int> processEventsCalls_{0};
  std::function<void()> eventHook_;
  std::thread::id eventThread_;
};

}  // namespace vantrel
