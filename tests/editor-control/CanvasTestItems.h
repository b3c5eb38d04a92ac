// Canvas items for the editor tests: filled rectangles at a graph location that record culling queries, and a
// command that records what it was asked and given.
#pragma once

#include "editor-control/GraphicsElement.h"
#include "editor-control/ICommand.h"
#include "editor-control/MeshlyCanvas.h"

#include <QBrush>
#include <QPainter>

#include <any>
#include <string>
#include <vector>

namespace quorb::canvas::testing {

class TestNode : public GraphicsElement, public IItemContainer {
public:
  TestNode(Point location, Size size, QColor color = Qt::red) : location_(location), size_(size), color_(color) {}

  Point Location() const override { return location_; }
  Size DesiredSize() const override { return size_; }
  Size RenderedSize() const override { return laidOut ? size_ : Size{}; }
  bool IsSelected() const override {
    ++cullingQueries;
    return selected;
  }
  bool HasPreviewSelection() const override { return false; }
  bool IsPreviewingLocation() const override { return false; }

  void SetLocation(Point location) override {
    location_ = location;
    if (auto* canvas = dynamic_cast<MeshlyCanvas*>(parentItem())) canvas->InvalidateArrange();
  }

  QRectF boundingRect() const override { return {0, 0, size_.Width, size_.Height}; }
  void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override {
    painter->fillRect(boundingRect(), color_);
  }

  QColor Color() const { return color_; }

  bool selected = false;
  bool laidOut = true;
  mutable int cullingQueries = 0;

private:
  Point location_;
  Size size_;
  QColor color_;
};

// A command whose can-execute answer is set by the test; it records every question and every execution.
class RecordingCommand : public ICommand {
public:
  explicit RecordingCommand(std::string name = {}, std::vector<std::string>* log = nullptr)
      : name_(std::move(name)), log_(log) {}
  bool CanExecute(const std::any& parameter) const override {
    ++asked;
    lastAsked = parameter;
    return allow;
  }
  void Execute(const std::any& parameter) override {
    executed.push_back(parameter);
    if (log_) log_->push_back(name_);
  }

  bool allow = true;
  mutable int asked = 0;
  mutable std::any lastAsked;
  std::vector<std::any> executed;

private:
  std::string name_;
  std::vector<std::string>* log_;
};

}  // namespace quorb::canvas::testing
