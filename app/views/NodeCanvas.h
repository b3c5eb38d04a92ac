// NodeCanvas: the canvas control bound to a flow editor — node cards, connectors, connections, the viewport and
// the canvas commands — and NodeCard, the card one node is drawn with.
#pragma once

#include "app/views/StyleSheet.h"
#ifndef Q_MOC_RUN
#include "editor/GraphEditorViewModel.h"
#include "editor/NodeViewModel.h"
#endif
#include "editor-control/Connections.h"
#include "editor-control/MeshlyEditor.h"
#include "editor-control/NodeControls.h"

#include <QPointer>

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace quorb::views {

// The canvas's object for one connection (connection view models are not objects of the toolkit).
class ConnectionItem final : public QObject {
  Q_OBJECT

public:
  explicit ConnectionItem(std::shared_ptr<editor::ConnectionViewModel> connection)
      : connection_(std::move(connection)) {}
  const std::shared_ptr<editor::ConnectionViewModel>& Connection() const { return connection_; }

private:
  std::shared_ptr<editor::ConnectionViewModel> connection_;
};

// The card of one node: the canvas's node control with the node's connectors, a header row (a 14 wide
// breakpoint gutter with its dot, the title, the live-status, elapsed, scope and overflow badges), a border
// and opacity by run state and the glow around a running or paused node. Follows the node's changes while it
// lives. UI thread only.
class NodeCard final : public canvas::Node {
  Q_OBJECT

public:
  static constexpr double kMinWidth = 132;
  static constexpr double kGutterWidth = 14;
  static constexpr double kDotSize = 9;
  static constexpr double kHeaderHeight = 26;
  static constexpr double kGlowMargin = 5;

  explicit NodeCard(editor::NodeViewModel& node);

  editor::NodeViewModel& ViewModel() const { return node_; }
  // Where the breakpoint gutter lies, in the card's coordinates. UI thread only.
  QRectF GutterRect() const;
  // Where each badge of the header row lies, left to right, with its text (for the overflow badge "+N").
  // UI thread only.
  struct Badge {
    QRectF Rect;
    QString Text;
    QColor Background;
    QColor Foreground;
    QString ToolTip;
  };
  const std::vector<Badge>& Badges() const { return badges_; }

  QRectF boundingRect() const override;
  void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;
  void SetSimplified(bool value) override;

protected:
  QSizeF MinimumSize() const override { return {std::max(kMinWidth, headerWidth_), 15}; }
  double MinimumHeaderHeight() const override { return kHeaderHeight; }
  void PaintOverlay(QPainter& painter, bool simplified) override;
  void hoverMoveEvent(QGraphicsSceneHoverEvent* event) override;

private:
  class StatusFrame;

  void Refresh();
  void LayOutHeader();

  StatusFrame* frame_ = nullptr;  // a child item, owned by the card
  editor::NodeViewModel& node_;
  // What paint shows of the node's run state, kept by Refresh and the glow's notices.
  editor::NodeExecutionState status_ = editor::NodeExecutionState::Idle;
  NodeGlowLook glow_;
  std::vector<Badge> badges_;
  QRectF titleRect_;
  double headerWidth_ = 0;
  QFont titleFont_;
  QFont badgeFont_;
  QFont smallBadgeFont_;
};

// The editor's canvas, "NodeCanvas": the items are the editor's nodes, the selection its SelectedNodes, the
// connections its connections; node locations and selection, connector anchors and the viewport are kept in
// step both ways; connecting, removing a connection and the end of a drag run the editor's commands.
// UI thread only.
class NodeCanvas final : public canvas::MeshlyEditor {
  Q_OBJECT

public:
  explicit NodeCanvas(QWidget* parent = nullptr);
  ~NodeCanvas() override;

  // Shows `editor` (none shows an empty canvas). UI thread only.
  void SetEditor(editor::GraphEditorViewModel* editor);
  editor::GraphEditorViewModel* Editor() const { return editor_; }

  // The card of a node, or null when it has none. UI thread only.
  NodeCard* CardOf(const editor::NodeViewModel& node) const;
  // The connection shape of a connection, or null. UI thread only.
  canvas::CircuitConnection* ShapeOf(const editor::ConnectionViewModel& connection) const;

  // The colour a connection is drawn in by the selection of its ends. Thread-safe.
  static QColor ConnectionColour(bool sourceSelected, bool targetSelected);

  // The node under a point of the view: the first node among the data of the element hit there and its
  // enclosing elements; null when there is none. UI thread only.
  editor::GraphEditorViewModel::NodePtr ResolveNode(QPoint viewPosition) const;
  // Whether the point lies on a node card's breakpoint gutter (and nothing is drawn above it). UI thread only.
  bool IsOnBreakpointGutter(QPoint viewPosition) const;

  // A pointer press as the window sees it, before the canvas and its items do.
  struct PointerPress {
    Qt::MouseButton Button = Qt::NoButton;
    int ClickCount = 1;  // 2 for the second press of a double click
    editor::GraphEditorViewModel::NodePtr Node;
    bool OnBreakpointGutter = false;
  };
  // Set by the window. A press handler answering true takes the press: the canvas never sees it. A key
  // handler sees the key presses nothing inside the canvas handled and answers whether it handled the key.
  // Called on the UI thread.
  std::function<bool(const PointerPress&)> PointerPressed;
  std::function<bool(const QKeyEvent&)> KeyDown;

  // A connection waits for its container until both its ends' cards are made. UI thread only.
  bool IsConnectionReady(QObject* connection) const override;

  // Flows with at least this many nodes get their cards over several turns of the event loop, those in view
  // first, so that the window answers while a large flow opens.
  static constexpr int kBatchedCardsFrom = 300;

protected:
  std::unique_ptr<QGraphicsItem> CreateItemContainer(QObject* item) override;
  std::optional<canvas::Point> ItemLocationHint(QObject* item) const override;
  // Also writes the selection into the nodes' IsSelected, which the cards' containers and the connection
  // colours follow.
  void OnSelectionChanged(const canvas::SelectionChangedEventArgs& args) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  // A right release on a node card or a connection that held the pointer since the press opens its menu.
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

private:
  bool OfferPress(QMouseEvent& event, int clickCount);
  canvas::Element* ElementAt(QPoint viewPosition) const;

  QPointer<editor::GraphEditorViewModel> editor_;
  std::vector<QMetaObject::Connection> links_;
  std::map<const editor::ConnectionViewModel*, std::unique_ptr<ConnectionItem>> connectionItems_;
  bool syncing_ = false;
};

}  // namespace quorb::views
