// PaletteView: the node library's search box and its categories of node cards.
#pragma once

#ifndef Q_MOC_RUN
#include "editor/NodePaletteViewModel.h"
#endif

#include <QPointer>
#include <QWidget>

#include <vector>

class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace quorb::views {

// The search box (text two-way with the palette's SearchText) and, below it, one expanded section per
// category with a wrapping grid of cards; a card adds its node type through the palette's add-node command.
// UI thread only.
class PaletteView final : public QWidget {
  Q_OBJECT

public:
  static constexpr int kCardsPerRow = 3;

  explicit PaletteView(QLineEdit& searchBox, QWidget* parent = nullptr);
  ~PaletteView() override;

  // Shows `palette` (none shows nothing). The palette outlives the binding. UI thread only.
  void SetDataContext(editor::NodePaletteViewModel* palette);

  // The cards shown now, in order. UI thread only.
  const std::vector<QPushButton*>& Cards() const { return cards_; }

private:
  void Rebuild();

  QPointer<QLineEdit> search_;
  QPointer<editor::NodePaletteViewModel> palette_;
  std::vector<QMetaObject::Connection> links_;
  QVBoxLayout* list_;
  std::vector<QPushButton*> cards_;
};

}  // namespace quorb::views
