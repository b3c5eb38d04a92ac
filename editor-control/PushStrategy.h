// The push strategies: move every item beyond a line along one axis and report the pushed area to show.
#pragma once

#include "editor-control/DraggingStrategy.h"

#include <memory>
#include <vector>

namespace quorb::canvas {

class MeshlyEditor;

class BasePushStrategy : public IPushStrategy {
public:
  // Takes the containers at or beyond the line through `point` and starts a dragging strategy for them.
  // UI thread only.
  Rect Start(Point point) override;
  // Moves along the axis only; returns the area from the line to where the push reached (2 units wide at
  // the reached position when pushed backwards). UI thread only.
  Rect Push(Vector delta) override;
  void End() override;
  void Cancel() override;
  Rect OnViewportChanged() override;

  // The dragging strategy of the push (nullptr before Start). UI thread only.
  IDraggingStrategy* DraggingStrategy() const { return dragging_.get(); }

protected:
  explicit BasePushStrategy(MeshlyEditor& editor) : editor_(editor) {}
  virtual std::vector<QGraphicsItem*> GetFilteredContainers(Point start) const = 0;
  // The area across the visible viewport, 100 units beyond it on both sides across the axis.
  virtual Rect CalculatePushedArea(double offset, double size) const = 0;
  // The component of a vector along the axis, and the vector with the other component zeroed.
  virtual double Along(Vector v) const = 0;
  virtual Vector OnAxis(Vector v) const = 0;
  virtual double StartOffset(Point p) const = 0;

  MeshlyEditor& editor_;

private:
  std::unique_ptr<IDraggingStrategy> dragging_;
  double pushedAmount_ = 0;
  double startOffset_ = 0;
};

class HorizontalPushStrategy final : public BasePushStrategy {
public:
  explicit HorizontalPushStrategy(MeshlyEditor& editor) : BasePushStrategy(editor) {}
  Rect OnViewportChanged() override;

protected:
  std::vector<QGraphicsItem*> GetFilteredContainers(Point start) const override;
  Rect CalculatePushedArea(double offset, double size) const override;
  double Along(Vector v) const override { return v.X; }
  Vector OnAxis(Vector v) const override { return {v.X, 0}; }
  double StartOffset(Point p) const override { return p.X; }
};

class VerticalPushStrategy final : public BasePushStrategy {
public:
  explicit VerticalPushStrategy(MeshlyEditor& editor) : BasePushStrategy(editor) {}
  Rect OnViewportChanged() override;

protected:
  std::vector<QGraphicsItem*> GetFilteredContainers(Point start) const override;
  Rect CalculatePushedArea(double offset, double size) const override;
  double Along(Vector v) const override { return v.Y; }
  Vector OnAxis(Vector v) const override { return {0, v.Y}; }
  double StartOffset(Point p) const override { return p.Y; }
};

}  // namespace quorb::canvas
