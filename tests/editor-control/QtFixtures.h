// Qt-side helpers of the canvas tests: a view that is an editor element, and waits.
#pragma once

#include "editor-control/Element.h"
#include "editor-control/QtInput.h"

#include <QGraphicsScene>
#include <QGraphicsView>
#include <QWidget>

namespace quorb::canvas::testing {

// A graphics view standing in for the editor: an element that records the capture mark.
class EditorView : public QGraphicsView, public Element, public MouseCaptureWithinHost {
public:
  explicit EditorView(QGraphicsScene* scene) : QGraphicsView(scene) {
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSceneRect(0, 0, 400, 300);
    resize(400, 300);
  }
  Element* VisualParent() const override { return ElementOfWidget(parentWidget()); }
  std::vector<Element*> VisualChildren() const override { return {}; }
  void SetIsMouseCaptureWithin(bool value) override { isMouseCaptureWithin = value; }
  bool isMouseCaptureWithin = false;
};

// A plain widget that is an element.
class ElementWidget : public QWidget, public Element {
public:
  using QWidget::QWidget;
  Element* VisualParent() const override { return ElementOfWidget(parentWidget()); }
  std::vector<Element*> VisualChildren() const override { return {}; }
};

}  // namespace quorb::canvas::testing
