#pragma once

// The dialog that lets the user pick one row of a list: a table with the list's columns and
// rows, whole rows selected one at a time, and the buttons "确定" and "取消". UI thread.

#include <QDialog>

#include "gui/desktop.h"

class QPushButton;
class QTableWidget;

namespace vantrel {

class ChoiceDialog : public QDialog {
  Q_OBJECT

 public:
  // Selects the preselected row (when it is one of the list's) and scrolls it into view.
  ChoiceDialog(const ChoiceList& list, QWidget* owner = nullptr);

  // The selected row once the dialog was accepted with one; `preselected` otherwise.
  int ChosenRow() const;

  QTableWidget* Table() const { return table_; }
  QPushButton* OkButton() const { return ok_; }
  QPushButton* CancelButton() const { return cancel_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  int SelectedRow() const;

  int preselected_;
  QTableWidget* table_;
  QPushButton* ok_;
  QPushButton* cancel_;
};

// Shows the dialog modally, owned by `owner`, and returns ChosenRow().
int ChooseRowInDialog(const ChoiceList& list, QWidget* owner);

}  // namespace vantrel
