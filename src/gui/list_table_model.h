#pragma once

// A list view's rows as Qt sees them: a table model that reads every cell from the window
// model when the view paints it, so only visible rows cost anything. The row count Qt knows
// moves only in Refresh, on the UI thread, whatever other threads do to the window model
// meanwhile; a cell asked for past the model's rows reads as empty.

#include <QAbstractTableModel>
#include <string>

#include "gui/control_table.h"
#include "gui/window_model.h"

namespace vantrel {

class ListTableModel : public QAbstractTableModel {
 public:
  ListTableModel(WindowModel& model, const ControlEntry& list, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  // Brings the rows Qt knows in line with the window model: new rows are announced, moved or
  // removed rows reset the view, and every shown cell is repainted. UI thread.
  void Refresh();

 private:
  WindowModel& model_;
  const ControlEntry& list_;
  int rows_ = 0;
  unsigned epoch_ = 0;
};

}  // namespace vantrel
