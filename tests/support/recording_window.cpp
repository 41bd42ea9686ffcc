/*
 * Records what the window would show instead of showing it. Each override adds its argument to a
 * list, and the accessors return copies; one mutex guards all of them, so tests can read while
 * workers still call in. ChooseRow and Confirm take answers from queues filled by QueueChoice and
 * QueueConfirmAnswer. When a queue is empty, they fall back to the list's preselected row or to
 * yes.
 */
#include "support/recording_window.h"

namespace vantrel {

std::string RecordingWindow::ClipboardText() {
  std::lock_guard lock(mutex_);
  return clipboard_;
}

void RecordingWindow::ShowMessage(const Message& message) {
  std::lock_guard lock(mutex_);
  messages_.push_back(message);
}

// Records exactly like ShowMessage, so a test sees later messages at once, in call order with the
// others.
void RecordingWindow::ShowMessageLater(const Message& message) {
  std::lock_guard lock(mutex_);
  messages_.push_back(message);
}

// For example, with rows 0 and 2 queued, three calls return 0, then 2, then the list's preselected
// row.
int RecordingWindow::ChooseRow(const ChoiceList& list) {
  std::lock_guard lock(mutex_);
  choices_.push_back(list);
  if (choiceAnswers_.empty()) {
    return list.preselected;
  }
  const int row = choiceAnswers_.front();
  choiceAnswers_.pop_front();
  return row;
}

bool RecordingWindow::Confirm(const Message& question) {
  std::lock_guard lock(mutex_);
  questions_.push_back(question);
  if (confirmAnswers_.empty()) {
    return true;
  }
  const bool yes = confirmAnswers_.front();
  confirmAnswers_.pop_front();
  return yes;
}

void RecordingWindow::QueueConfirmAnswer(bool yes) {
  std::lock_guard lock(mutex_);
  confirmAnswers_.push_back(yes);
}

std::vector<Message> RecordingWindow::Questions() {
  std::lock_guard lock(mutex_);
  return questions_;
}

void RecordingWindow::OpenWithDesktop(std::string_view target) {
  std::lock_guard lock(mutex_);
  openedWithDesktop_.emplace_back(target);
}

void RecordingWindow::AppendToEdit(std::string_view editBox,
                                   std::initializer_list<std::string_view> texts) {
  // The lock covers only the record, not the base class's AppendText. appended_ keeps every text
  // even after the window clears the box.
  for (const std::string_view text : texts) {
    AppendText(editBox, text);
    std::lock_guard lock(mutex_);
    appended_[std::string(editBox)].append(text);
  }
}

std::string RecordingWindow::EverAppended(std::string_view editBox) {
  std::lock_guard lock(mutex_);
  const auto found = appended_.find(std::string(editBox));
  return found == appended_.end() ? std::string() : found->second;
}

void RecordingWindow::SetClipboardText(std::string_view text) {
  std::lock_guard lock(mutex_);
  clipboard_ = text;
}

std::vector<Message> RecordingWindow::Messages() {
  std::lock_guard lock(mutex_);
  return messages_;
}

void RecordingWindow::QueueChoice(int row) {
  std::lock_guard lock(mutex_);
  choiceAnswers_.push_back(row);
}

std::vector<ChoiceList> RecordingWindow::Choices() {
  std::lock_guard lock(mutex_);
  return choices_;
}

std::vector<std::string> RecordingWindow::OpenedWithDesktop() {
  std::lock_guard lock(mutex_);
  return openedWithDesktop_;
}

}  // namespace vantrel
