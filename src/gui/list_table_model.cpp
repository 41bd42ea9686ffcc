/*
 * Adapts one list control of the window model to Qt's table model interface. The row count and the
 * model's rows epoch are cached when the model is built and change only in Refresh, so Qt's view
 * of the rows stays fixed between refreshes. data and headerData read cell text, tooltips,
 * captions and alignment from the window model and the control entry each time the view asks.
 * Refresh compares the cached count and epoch with the model's current ones to choose between a
 * full reset, an insertion at the end and a plain repaint.
 */
#include "gui/list_table_model.h"

#include "gui/qt_text.h"

namespace vantrel {
namespace {

Qt::Alignment ToQt(ColumnAlignment alignment) {
  switch (alignment) {
    case ColumnAlignment::kCentre:
      return Qt::AlignCenter;
    case ColumnAlignment::kRight:
      return Qt::AlignRight | Qt::AlignVCenter;
    // kLeft breaks out to the final return, which aligns left and centres vertically.
    case ColumnAlignment::kLeft:
      break;
  }
  return Qt::AlignLeft | Qt::AlignVCenter;
}

}  // namespace

// list_ is held by reference, so the control entry must outlive this model; rows_ and epoch_ start
// as snapshots of the model's current state.
ListTableModel::ListTableModel(WindowModel& model, const ControlEntry& list, QObject* parent)
    : QAbstractTableModel(parent),
      model_(model),
      list_(list),
      rows_(model.RowCount(list.name)),
      epoch_(model.RowsEpoch(list.name)) {}

// A flat table: only the invisible root has rows.
int ListTableModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : rows_;
}

int ListTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(list_.columns.size());
}

QVariant ListTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) {
    return {};
  }
  if (role == Qt::DisplayRole) {
    return ToQString(model_.CellText(list_.name, index.row(), index.column()));
  }
  // The whole text, for a cell too narrow to show it.
  if (role == Qt::ToolTipRole) {
    const std::string text = model_.CellText(list_.name, index.row(), index.column());
    // An empty cell gives no tooltip rather than an empty one.
    return text.empty() ? QVariant() : QVariant(ToQString(text));
  }
  if (role == Qt::TextAlignmentRole) {
    // The alignment comes from the column's entry, the same one headerData uses, so a column's
    // header and cells line up.
    return QVariant::fromValue(ToQt(list_.columns[index.column()].alignment));
  }
  return {};
}

QVariant ListTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  // Only horizontal sections inside the column list have a header; the hidden vertical header gets
  // nothing.
  if (orientation != Qt::Horizontal || section < 0 ||
      section >= static_cast<int>(list_.columns.size())) {
    return {};
  }
  if (role == Qt::DisplayRole) {
    return QString::fromUtf8(list_.columns[section].caption.data(),
                             static_cast<qsizetype>(list_.columns[section].caption.size()));
  }
  if (role == Qt::TextAlignmentRole) {
    return QVariant::fromValue(ToQt(list_.columns[section].alignment));
  }
  return {};
}

void ListTableModel::Refresh() {
  const unsigned epoch = model_.RowsEpoch(list_.name);
  const int rows = model_.RowCount(list_.name);
  // A changed epoch means rows were replaced or moved, and a smaller count means rows went;
  // neither can be told to Qt as an insertion, so the view is reset. With 10 rows cached and 8 in
  // the model, the view resets to 8.
  if (epoch != epoch_ || rows < rows_) {
    beginResetModel();
    epoch_ = epoch;
    rows_ = rows;
    endResetModel();
    return;
  }
  // Same epoch and more rows means rows were appended: with 10 cached and 13 now, rows 10 to 12
  // are announced, keeping the selection and scroll position.
  if (rows > rows_) {
    beginInsertRows({}, rows_, rows - 1);
    rows_ = rows;
    endInsertRows();
  }
  // Existing rows may have new text in place, so every row is repainted; an empty list needs
  // nothing.
  if (rows_ > 0) {
    emit dataChanged(index(0, 0), index(rows_ - 1, columnCount() - 1), {Qt::DisplayRole});
  }
}

}  // namespace vantrel
