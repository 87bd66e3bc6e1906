/*
 * Shows the channel table as a flat list of rows in a tree view. The model keeps a snapshot of
 * rows: grouped rows from channels::ListRows, or a plain filtered list of channels when filter
 * text is set. Refresh rebuilds that snapshot after the table's shape changes, and Redraw only
 * repaints. The delegate paints each row from the model's roles: group headers, or channel rows
 * with a logo, a bold current channel, the programme now on air, a progress bar and a favourite
 * star. The view turns clicks and keys into group toggling, favourite marking and the
 * channelActivated signal.
 */
#include "ui/channel_list_view.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

#include "guide/guide_display.h"
#include "ui/logo_strip.h"
#include "ui/ui_text.h"

namespace strimora::ui {

using channels::ListRow;

namespace {

QString Utf8(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString GroupCaption(const std::string& marker) {
  // The top-group marker gets a translated caption; any other group is shown by its own name.
  if (marker == channels::kTopGroup) return UiText(QT_TRANSLATE_NOOP("strimora", "Без группы"));
  return Utf8(marker);
}

}  // namespace

ChannelListModel::ChannelListModel(channels::ChannelTable& table, QObject* parent)
    : QAbstractListModel(parent), table_(table) {
  rows_ = BuildRows();
}

std::vector<ListRow> ChannelListModel::BuildRows() const {
  // Without a filter, rows come grouped, with group headers and collapsed groups.
  if (filter_.isEmpty()) return channels::ListRows(table_);
  std::vector<ListRow> rows;
  // Channel indices run from 1 to Count. The filtered list has no group rows and, in the
  // favourites view, skips channels that are not favourites.
  for (int i = 1; i <= table_.Count(); ++i) {
    const auto& channel = table_[i];
    if (!table_.showAllChannels && !channel.favourite) continue;
    // Case-insensitive substring match; "news" finds "World NEWS".
    if (Utf8(channel.name).contains(filter_, Qt::CaseInsensitive)) {
      rows.push_back({ListRow::Kind::Channel, i, false});
    }
  }
  return rows;
}

void ChannelListModel::Refresh() {
  beginResetModel();
  // A reset makes attached views drop every index into the old rows.
  rows_ = BuildRows();
  endResetModel();
}

void ChannelListModel::Redraw() {
  // Keeps the row snapshot and repaints every row; it is enough when only flags such as favourites
  // changed.
  if (!rows_.empty()) emit dataChanged(index(0), index(static_cast<int>(rows_.size()) - 1));
}

void ChannelListModel::SetFilter(const QString& text) {
  // The same text does not rebuild the rows, so the view keeps its selection.
  if (text == filter_) return;
  filter_ = text;
  Refresh();
}

int ChannelListModel::rowCount(const QModelIndex& parent) const {
  // A flat list: no row has children.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int ChannelListModel::ChannelAt(int row) const {
  // Returns 0 for a miss such as row -1 from indexAt. A group row returns the channel index it
  // carries, which ToggleGroupAt hands to channels::ChangeGroup.
  if (row < 0 || row >= static_cast<int>(rows_.size())) return 0;
  return rows_[static_cast<size_t>(row)].index;
}

bool ChannelListModel::IsGroupRow(int row) const {
  return row >= 0 && row < static_cast<int>(rows_.size()) &&
         rows_[static_cast<size_t>(row)].kind == ListRow::Kind::Group;
}

int ChannelListModel::RowOfChannel(int index) const {
  for (size_t row = 0; row < rows_.size(); ++row) {
    // Group rows are skipped, because they may carry the index of a channel that also has its own
    // row.
    if (rows_[row].kind == ListRow::Kind::Channel && rows_[row].index == index) {
      return static_cast<int>(row);
    }
  }
  // -1 when the channel is filtered out or sits in a collapsed group.
  return -1;
}

void ChannelListModel::SetLogo(int index, const QImage& image) {
  // The logo is cached even when the channel has no row, so it is ready once the channel is shown.
  logos_.insert(index, image);
  const int row = RowOfChannel(index);
  if (row >= 0) emit dataChanged(this->index(row), this->index(row), {Qt::DecorationRole});
}

// Sends no change notice; rows keep their old logos until they are repainted.
void ChannelListModel::ClearLogos() { logos_.clear(); }

QVariant ChannelListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
  const ListRow& row = rows_[static_cast<size_t>(index.row())];
  if (row.index > table_.Count()) return {};  // the table shrank before the next Refresh
  const auto& channel = table_[row.index];
  const bool group = row.kind == ListRow::Kind::Group;
  switch (role) {
    case Qt::DisplayRole:
      if (group) return GroupCaption(channel.group);
      // For example "12. Channel name".
      return QString::number(row.index) + ". " + Utf8(channel.name);
    case Qt::ToolTipRole:
      if (group || channel.now.title.empty()) return {};
      // Start, en dash, stop, then the title, as in "20:00 – 21:00  News".
      return Utf8(channel.now.start + " – " + channel.now.stop + "  " + channel.now.title);
    case Qt::DecorationRole: {
      if (group) return {};
      // A logo set through SetLogo takes precedence over one from the library.
      if (auto it = logos_.find(row.index); it != logos_.end()) return it.value();
      if (!library_) return {};
      const QImage logo = library_->ForChannel(channel);
      return logo.isNull() ? QVariant() : QVariant(logo);
    }
    case ChannelRole:
      return row.index;
    case KindRole:
      return group ? 1 : 0;
    case CollapsedRole:
      return row.collapsed;
    case FavouriteRole:
      return channel.favourite != 0;
    case ProgressRole:
      // Progress counts in thousandths and exists only in now-state 1; -1 tells the delegate to
      // draw no bar.
      return channel.now.state == 1 ? channel.now.progress : -1;
    case CurrentRole:
      return !group && row.index == table_.currentIndex;
    case NowPlayingRole:
      if (group) return {};
      return Utf8(guide::NowPlayingText(channel.now));
    default:
      return {};
  }
}

void ChannelRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
  QStyleOptionViewItem opt(option);
  initStyleOption(&opt, index);
  const QPalette& palette = opt.palette;
  painter->save();
  const bool selected = opt.state & QStyle::State_Selected;
  // Group headers span the row, use a shaded background and bold text, and start with ▸ when
  // collapsed or ▾ when expanded.
  if (index.data(ChannelListModel::KindRole).toInt() == 1) {
    painter->fillRect(opt.rect, selected ? palette.highlight() : palette.alternateBase());
    QFont font = opt.font;
    font.setBold(true);
    painter->setFont(font);
    painter->setPen(selected ? palette.highlightedText().color() : palette.text().color());
    const bool collapsed = index.data(ChannelListModel::CollapsedRole).toBool();
    const QString arrow = collapsed ? QString::fromUtf8("▸ ") : QString::fromUtf8("▾ ");
    painter->drawText(opt.rect.adjusted(6, 0, -6, 0), Qt::AlignVCenter | Qt::AlignLeft,
                      arrow + opt.text);
    painter->restore();
    return;
  }
  if (selected) painter->fillRect(opt.rect, palette.highlight());
  // The rightmost kStarWidth pixels are kept for the star.
  QRect text = opt.rect.adjusted(6, 0, -kStarWidth, 0);
  const QImage logo = index.data(Qt::DecorationRole).value<QImage>();
  if (!logo.isNull()) {
    const int side = opt.rect.height() - 4;
    // The logo box is the row height less 4, and half as wide again: a 24-pixel row gives 20 by
    // 30. The image is scaled to fit inside it and centred.
    const QRect box(text.left(), opt.rect.top() + 2, side * 3 / 2, side);
    const QImage scaled = logo.scaled(box.size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    painter->drawImage(box.topLeft() + QPoint((box.width() - scaled.width()) / 2,
                                              (box.height() - scaled.height()) / 2),
                       scaled);
    text.setLeft(box.right() + 6);
  }
  QFont font = opt.font;
  if (index.data(ChannelListModel::CurrentRole).toBool()) font.setBold(true);
  painter->setFont(font);
  painter->setPen(selected ? palette.highlightedText().color() : palette.text().color());
  const int progress = index.data(ChannelListModel::ProgressRole).toInt();
  QRect nameRect = text;
  // The name area stops 4 pixels short of the bottom, which leaves room for the 2-pixel bar.
  if (progress >= 0) nameRect.setBottom(text.bottom() - 4);
  // The programme on air follows the name in a muted colour; the name keeps at least half.
  const QString nowText = index.data(ChannelListModel::NowPlayingRole).toString();
  const QFontMetrics metrics(font);
  if (!nowText.isEmpty()) {
    // The name gets its own width plus two average characters, but no more than the larger of half
    // the row and the room left by the programme text. For a 300-pixel row, a 120-pixel name,
    // 7-pixel characters and 250 pixels of programme text, that is min(134, max(150, 50)) = 134,
    // and the programme text gets the remaining 166, elided.
    const int nameWidth = std::min(
        metrics.horizontalAdvance(opt.text) + metrics.averageCharWidth() * 2,
        std::max(nameRect.width() / 2, nameRect.width() - metrics.horizontalAdvance(nowText)));
    QRect nowRect = nameRect.adjusted(nameWidth, 0, 0, 0);
    nameRect.setWidth(nameWidth);
    painter->save();
    // The programme text uses the unbolded font even on the current channel.
    painter->setFont(opt.font);
    painter->setPen(selected ? palette.highlightedText().color()
                             : palette.placeholderText().color());
    painter->drawText(nowRect, Qt::AlignVCenter | Qt::AlignLeft,
                      QFontMetrics(opt.font).elidedText(nowText, Qt::ElideRight, nowRect.width()));
    painter->restore();
  }
  painter->drawText(nameRect, Qt::AlignVCenter | Qt::AlignLeft,
                    metrics.elidedText(opt.text, Qt::ElideRight, nameRect.width()));
  if (progress >= 0) {
    const QRect bar(text.left(), text.bottom() - 3, text.width() - 4, 2);
    painter->fillRect(bar, palette.mid());
    // The filled part is progress/1000 of the bar, capped at full; 250 fills a quarter.
    painter->fillRect(QRect(bar.topLeft(), QSize(bar.width() * std::min(progress, 1000) / 1000, 2)),
                      palette.highlight().color().lighter(selected ? 160 : 100));
  }
  const bool favourite = index.data(ChannelListModel::FavouriteRole).toBool();
  const QRect star(opt.rect.right() - kStarWidth, opt.rect.top(), kStarWidth, opt.rect.height());
  painter->setPen(favourite ? QColor(0xf0, 0xc0, 0x30) : palette.mid().color());
  painter->drawText(star, Qt::AlignCenter,
                    favourite ? QString::fromUtf8("★") : QString::fromUtf8("☆"));
  painter->restore();
}

QSize ChannelRowDelegate::sizeHint(const QStyleOptionViewItem& option,
                                   const QModelIndex& index) const {
  QSize size = QStyledItemDelegate::sizeHint(option, index);
  // Rows are at least the font height plus 10 pixels, which leaves room for the logo margin and
  // the progress bar.
  size.setHeight(std::max(size.height(), option.fontMetrics.height() + 10));
  return size;
}

ChannelListView::ChannelListView(ChannelListModel* model, QWidget* parent)
    : QTreeView(parent), model_(model) {
  setObjectName("lstPlaylist");
  setModel(model);
  setItemDelegate(new ChannelRowDelegate(this));
  setHeaderHidden(true);
  // The rows form a flat list, so the root needs no expand decoration.
  setRootIsDecorated(false);
  setUniformRowHeights(true);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Several rows for the live multiview; a plain click still selects one.
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setContextMenuPolicy(Qt::CustomContextMenu);
  setMouseTracking(false);
}

int ChannelListView::ChannelAtPoint(const QPoint& point) const {
  // A point below the last row gives row -1, hence channel 0.
  return model_->ChannelAt(indexAt(point).row());
}

void ChannelListView::SelectChannel(int index) {
  const int row = model_->RowOfChannel(index);
  // A channel with no row leaves nothing selected.
  if (row < 0) {
    clearSelection();
    return;
  }
  const QModelIndex target = model_->index(row);
  setCurrentIndex(target);
  scrollTo(target, QAbstractItemView::EnsureVisible);
}

// Returns false when the list is empty or holds only group headers.
bool ChannelListView::SelectFirstShownChannel() {
  for (int row = 0; row < model_->rowCount(); ++row) {
    if (model_->IsGroupRow(row)) continue;
    const QModelIndex target = model_->index(row);
    setCurrentIndex(target);
    scrollTo(target, QAbstractItemView::EnsureVisible);
    return true;
  }
  return false;
}

int ChannelListView::SelectedChannel() const {
  const QModelIndex current = currentIndex();
  // 0 means no channel: nothing is current, or the current row is a group header.
  if (!current.isValid() || model_->IsGroupRow(current.row())) return 0;
  return model_->ChannelAt(current.row());
}

std::vector<int> ChannelListView::SelectedChannels() const {
  std::vector<int> rows;
  for (const QModelIndex& index : selectionModel()->selectedRows()) rows.push_back(index.row());
  // selectedRows comes in selection order; sorting returns the channels in list order.
  std::sort(rows.begin(), rows.end());
  std::vector<int> out;
  for (int row : rows) {
    if (!model_->IsGroupRow(row)) out.push_back(model_->ChannelAt(row));
  }
  return out;
}

void ChannelListView::ToggleGroupAt(int row) {
  const int first = model_->ChannelAt(row);
  // When the table refuses the change, the rows and the current row stay as they were.
  if (!channels::ChangeGroup(model_->table(), first, channels::GroupAction::Toggle)) return;
  model_->Refresh();
  // The rows were rebuilt, so the header is found again by the channel it carries rather than by
  // its old row number.
  const int groupRow = [&] {
    for (int r = 0; r < model_->rowCount(); ++r) {
      if (model_->IsGroupRow(r) && model_->ChannelAt(r) == first) return r;
    }
    return -1;
  }();
  if (groupRow >= 0) setCurrentIndex(model_->index(groupRow));
  emit viewChanged();
}

void ChannelListView::mousePressEvent(QMouseEvent* event) {
  const QModelIndex hit = indexAt(event->position().toPoint());
  if (hit.isValid() && event->button() == Qt::LeftButton) {
    if (model_->IsGroupRow(hit.row())) {
      ToggleGroupAt(hit.row());
      return;
    }
    const QRect rect = visualRect(hit);
    // A press within kStarWidth of the row's right edge toggles the favourite mark and does not
    // change the selection.
    if (event->position().x() >= rect.right() - ChannelRowDelegate::kStarWidth) {
      channels::ToggleFavourite(model_->table(), model_->ChannelAt(hit.row()));
      // In the favourites view an unmarked channel leaves the list.
      if (model_->table().showAllChannels) {
        // In the all-channels view the set of rows is unchanged, so repainting is enough.
        model_->Redraw();
      } else {
        model_->Refresh();
      }
      emit viewChanged();
      return;
    }
  }
  // Other presses, including right clicks, do the default selection handling.
  QTreeView::mousePressEvent(event);
}

void ChannelListView::mouseDoubleClickEvent(QMouseEvent* event) {
  const QModelIndex hit = indexAt(event->position().toPoint());
  // A double click on a group header falls through to the default handling; the single press
  // already toggled the group.
  if (hit.isValid() && !model_->IsGroupRow(hit.row()) && event->button() == Qt::LeftButton) {
    emit channelActivated(model_->ChannelAt(hit.row()));
    return;
  }
  QTreeView::mouseDoubleClickEvent(event);
}

void ChannelListView::keyPressEvent(QKeyEvent* event) {
  const QModelIndex current = currentIndex();
  // Return and Enter toggle a group header or activate a channel, the same as a click on a header
  // or a double click on a channel.
  if (current.isValid() && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
    if (model_->IsGroupRow(current.row())) {
      ToggleGroupAt(current.row());
    } else {
      emit channelActivated(model_->ChannelAt(current.row()));
    }
    return;
  }
  QTreeView::keyPressEvent(event);
}

}  // namespace strimora::ui
