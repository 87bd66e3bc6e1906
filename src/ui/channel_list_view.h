// The channel list beside the video: a thin model over the channel table's rows
// (channels::ListRows) and a view that draws them. Group rows fold and unfold on a click,
// channel rows show the number, the name, a favourite mark, the logo and the programme on air
// with its progress. All state (groups, favourites, view) lives in the table; the model only
// redraws it, so a reload of 2047 channels costs one model reset.
#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QImage>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <vector>

#include "channels/channel_table.h"
#include "channels/channel_views.h"

namespace strimora::ui {

class LogoStrip;

class ChannelListModel : public QAbstractListModel {
  Q_OBJECT
 public:
  enum Role {
    ChannelRole = Qt::UserRole + 1,
    KindRole,
    CollapsedRole,
    FavouriteRole,
    ProgressRole,
    CurrentRole,
    NowPlayingRole  // "19:00-19:30, 45% Evening news" while a programme is on air
  };

  explicit ChannelListModel(channels::ChannelTable& table, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;

  // Rebuilds the rows from the table (after a load, a view change, a fold).
  void Refresh();
  // Only redraws (the current channel or the programmes changed, rows did not).
  void Redraw();
  // Shows only channels whose name holds `text` (any case); an empty text shows the view.
  void SetFilter(const QString& text);
  const QString& filter() const { return filter_; }

  // Channel of a row (for a group row: its first channel), 0 when the row does not exist.
  int ChannelAt(int row) const;
  bool IsGroupRow(int row) const;
  // Row that shows channel `index` as a channel row, -1 when it is not shown.
  int RowOfChannel(int index) const;

  // Logo images decoded by the user interface from the logo loader's bytes, per channel.
  void SetLogo(int index, const QImage& image);
  void ClearLogos();
  // The logo library whose pictures fill rows without a downloaded logo; null: none.
  void SetLogoLibrary(const LogoStrip* library) { library_ = library; }

  channels::ChannelTable& table() { return table_; }

 private:
  std::vector<channels::ListRow> BuildRows() const;

  channels::ChannelTable& table_;
  std::vector<channels::ListRow> rows_;
  QString filter_;
  QHash<int, QImage> logos_;
  const LogoStrip* library_ = nullptr;
};

// Draws group rows as headers with a fold arrow and channel rows with the programme's progress
// as a thin bar under the name.
class ChannelRowDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  // Width of the favourite mark at the right end of a channel row (a click there toggles it).
  static constexpr int kStarWidth = 22;
};

class ChannelListView : public QTreeView {
  Q_OBJECT
 public:
  explicit ChannelListView(ChannelListModel* model, QWidget* parent = nullptr);

  ChannelListModel* listModel() const { return model_; }
  // Channel under a point of the viewport (a group row gives its first channel), 0 for none.
  int ChannelAtPoint(const QPoint& point) const;
  // Selects and scrolls to the row of channel `index` without playing it.
  void SelectChannel(int index);
  // Selects the first channel row the list shows (after a search); false when it shows none.
  bool SelectFirstShownChannel();
  // Channel of the selected row, 0 when none.
  int SelectedChannel() const;
  // Channels of all selected rows (Ctrl and Shift add rows), in list order; groups left out.
  std::vector<int> SelectedChannels() const;

 signals:
  // A channel row was chosen (double click, Enter); the window switches to it.
  void channelActivated(int index);
  // Groups or favourites changed: the window saves nothing now (it saves at close) but the
  // channel menu may need a redraw.
  void viewChanged();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void ToggleGroupAt(int row);
  ChannelListModel* model_;
};

}  // namespace strimora::ui
