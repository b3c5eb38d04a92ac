// A collapsible section: a flat header row with a chevron that turns when the section opens, a hover surface,
// and a body shown under the header.
#pragma once

#include <QAbstractButton>
#include <QMargins>
#include <QPainterPath>
#include <QWidget>

namespace quorb::views {

// The header of a section: a checkable button drawn flat (style class "sectionDisclosure"). It paints, back to
// front, its surface (transparent; the hover colour while under the pointer or while it shows keyboard focus),
// then a chevron 8 × 10 in a 10-wide first column, pointing right when unchecked and down when checked, then
// its text after an 8-pixel gap. The whole row takes clicks. Disabled, everything is drawn at half opacity.
// Usable alone wherever a button should look like a section header.
class DisclosureToggle : public QAbstractButton {
  Q_OBJECT
public:
  // An unchecked, checkable toggle carrying the class "sectionDisclosure". UI thread only.
  explicit DisclosureToggle(QWidget* parent = nullptr);

  // The space between the row's edge and its chevron and text. UI thread only.
  QMargins Padding() const { return padding_; }
  void SetPadding(QMargins padding);

  // Where the chevron is drawn, in the toggle's coordinates. UI thread only.
  QRectF ChevronRect() const;

  // True while the toggle shows keyboard focus (it came by keyboard, not by a click). UI thread only.
  bool IsFocusVisible() const { return focusVisible_; }

  // The solid chevron pointing right, on a 24 × 24 grid, parsed once. Thread-safe.
  static const QPainterPath& ChevronIcon();

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

protected:
  void paintEvent(QPaintEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

private:
  QMargins padding_{8, 4, 8, 4};
  bool focusVisible_ = false;
};

// A section: the header toggle "SectionToggle" above the body "SectionBody", which is shown only while the
// section is expanded. Checking the toggle expands the section and expanding it from code checks the toggle.
// The body's margin equals the border thickness (0 by default), and the outline is drawn over everything.
class Expander : public QWidget {
  Q_OBJECT
public:
  // A collapsed section with `header` as its title and an empty body. UI thread only.
  explicit Expander(const QString& header = {}, QWidget* parent = nullptr);

  // The header's text. UI thread only.
  QString Header() const;
  void SetHeader(const QString& header);

  // Collapsed at construction. UI thread only.
  bool IsExpanded() const;
  void SetIsExpanded(bool expanded);

  // The widget shown in the body; the section takes ownership and deletes the previous one. UI thread only.
  void SetContent(QWidget* content);
  QWidget* Content() const { return content_; }

  // Header padding: 8 left and right, 4 top and bottom unless set. UI thread only.
  void SetPadding(QMargins padding);

  // The outline's width on every side (also the body's margin) and its colour. UI thread only.
  int BorderThickness() const { return borderThickness_; }
  void SetBorderThickness(int thickness);
  void SetBorderColour(const QColor& colour);

  // The header toggle ("SectionToggle") and the body ("SectionBody"). UI thread only.
  DisclosureToggle& Toggle() const { return *toggle_; }
  QWidget& Body() const { return *body_; }

signals:
  void ExpandedChanged(bool expanded);

protected:
  void resizeEvent(QResizeEvent* event) override;

private:
  class Outline;

  DisclosureToggle* toggle_ = nullptr;
  QWidget* body_ = nullptr;
  QWidget* content_ = nullptr;
  Outline* outline_ = nullptr;
  int borderThickness_ = 0;
};

}  // namespace quorb::views
