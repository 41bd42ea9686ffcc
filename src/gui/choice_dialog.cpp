/*
 * Builds the row-picking dialog from a ChoiceList. The table gets one read-only item per cell, and
 * the preselected row is selected. A double-click or the default button accepts the dialog, and
 * showEvent centres the selection and focuses the table. ChosenRow reads the selection only after
 * an accepted dialog, so cancelling, closing or an empty selection yields preselected.
 */
#include "gui/choice_dialog.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "gui/qt_text.h"

namespace vantrel {

ChoiceDialog::ChoiceDialog(const ChoiceList& list, QWidget* owner)
    : QDialog(owner), preselected_(list.preselected), table_(new QTableWidget(this)) {
  setWindowTitle(ToQString(list.title));
  // Task-modal like the message boxes: it blocks every window of the program.
  setWindowModality(Qt::ApplicationModal);

  // Rows may be longer than the caption list. Two captions and a three-cell row give three
  // columns, the third without a caption from the list.
  std::size_t columnCount = list.columns.size();
  for (const std::vector<std::string>& row : list.rows) {
    columnCount = std::max(columnCount, row.size());
  }
  table_->setColumnCount(static_cast<int>(columnCount));
  table_->setRowCount(static_cast<int>(list.rows.size()));
  QStringList captions;
  for (const std::string& caption : list.columns) {
    captions << ToQString(caption);
  }
  table_->setHorizontalHeaderLabels(captions);
  for (std::size_t row = 0; row < list.rows.size(); ++row) {
    for (std::size_t column = 0; column < list.rows[row].size(); ++column) {
      table_->setItem(static_cast<int>(row), static_cast<int>(column),
                      new QTableWidgetItem(ToQString(list.rows[row][column])));
    }
  }
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setSelectionMode(QAbstractItemView::SingleSelection);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->verticalHeader()->hide();
  table_->horizontalHeader()->setStretchLastSection(true);
  table_->resizeColumnsToContents();
  // A value outside 0 to rowCount - 1, such as -1, selects nothing, yet ChosenRow still returns it
  // when the dialog is not accepted.
  if (preselected_ >= 0 && preselected_ < table_->rowCount()) {
    table_->selectRow(preselected_);
  }
  // The double-clicked row is selected before accept, so ChosenRow reads that row.
  connect(table_, &QTableWidget::cellDoubleClicked, this, [this](int row, int) {
    table_->selectRow(row);
    accept();
  });

  auto* buttons = new QDialogButtonBox(this);
  ok_ = buttons->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole);
  cancel_ = buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
  ok_->setDefault(true);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(table_);
  layout->addWidget(buttons);
  resize(560, 320);
}

void ChoiceDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  const int row = SelectedRow();
  if (row >= 0) {
    table_->scrollTo(table_->model()->index(row, 0), QAbstractItemView::PositionAtCenter);
  }
  table_->setFocus();
}

int ChoiceDialog::SelectedRow() const {
  // Row selection lists every cell of the selected row, so the first index's row is the one
  // selected row; an empty list gives -1.
  const QModelIndexList selected = table_->selectionModel()->selectedIndexes();
  return selected.isEmpty() ? -1 : selected.front().row();
}

int ChoiceDialog::ChosenRow() const {
  const int row = SelectedRow();
  // After a cancel or close, result() is not Accepted, so any selection the user made then is
  // ignored.
  return result() == QDialog::Accepted && row >= 0 ? row : preselected_;
}

int ChooseRowInDialog(const ChoiceList& list, QWidget* owner) {
  ChoiceDialog dialog(list, owner);
  dialog.exec();
  return dialog.ChosenRow();
}

}  // namespace vantrel
