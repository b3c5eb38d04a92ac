// InspectorView: the inspector's sections, its rows and its bindings to the shell and the editor.
#include "app/views/InspectorView.h"

#include "app/views/AppPalette.h"
#include "app/views/ItemListLayout.h"
#include "app/views/StyleSheet.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTextBlock>
#include <QTextLayout>
#include <QVBoxLayout>

#include <cmath>

namespace quorb::views {
namespace {

// The name comes out as #AARRGGBB, alpha first, which is the order style sheets read eight-digit
// colours in.
QString Css(QRgb rgba) { return QColor::fromRgba(rgba).name(QColor::HexArgb); }

// A one-line text in `colour` (the palette's text colour when 0) at `pixelSize` (the application's size when
// 0) and `weight`, with `spacing` between letters.
QLabel* Text(const QString& text, int pixelSize, int weight, QRgb colour = 0, double spacing = 0) {
  // The label starts without a parent; the layout it is added to puts it under the widget that
  // owns that layout.
  auto* label = new QLabel(text);
  QFont font = label->font();
  if (pixelSize > 0) font.setPixelSize(pixelSize);
  // Callers pass plain numbers such as 600 as well as QFont's named weights, so the weight stays
  // an int up to here.
  font.setWeight(static_cast<QFont::Weight>(weight));
  if (spacing > 0) font.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
  label->setFont(font);
  if (colour != 0) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QColor::fromRgba(colour));
    label->setPalette(palette);
  }
  return label;
}

// A caption of the node section: bold, 8 above.
QLabel* SectionCaption(const QString& text) {
  QLabel* label = Text(text, 0, QFont::Bold);
  label->setContentsMargins(0, 8, 0, 0);
  return label;
}

// The style classes are set here, and the button gets its parent from the layout it is added to.
QPushButton* Button(const QString& text, const QStringList& classes) {
  auto* button = new QPushButton(text);
  SetStyleClasses(*button, classes);
  return button;
}

// A multi-line text box that wraps and is as high as its lines, but at least 60. The window's style sheet gives
// text boxes a minimum height of its own, which its rule here replaces; the rule counts without the sheet's
// padding (5 + 5) and border (1 + 1).
class TextBox final : public QPlainTextEdit {
public:
  // The height in total, frame and padding included. It must agree with the rule set in the
  // constructor: 48 + 10 of padding + 2 of border = 60.
  static constexpr int kMinimumHeight = 60;

  TextBox() {
    setStyleSheet(QStringLiteral("QPlainTextEdit { min-height: 48px; }"));
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // The box grows with its lines instead of scrolling, so a scroll bar would just take width
    // away and change the wrapping.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFixedHeight(kMinimumHeight);
    connect(this, &QPlainTextEdit::textChanged, this, [this] { Fit(); });
  }

protected:
  // A new width wraps the lines anew, so the height has to be worked out again. Fit() may itself
  // resize the box and so lead back here; that ends because the second pass wants the height the
  // box already has.
  void resizeEvent(QResizeEvent* event) override {
    QPlainTextEdit::resizeEvent(event);
    Fit();
  }

private:
  // The height of the wrapped lines plus the frame, padding and document margins around them.
  void Fit() {
    // Counts lines as wrapped on screen, not paragraphs. A block that has not been laid out yet
    // reports 0 lines and counts as one.
    int lines = 0;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
      lines += block.layout() ? std::max(1, block.layout()->lineCount()) : 1;
    }
    // Height less viewport height is what frame and padding take. It stays the same whatever the
    // box's height is, so the result does not feed back into itself. With 20 around the text and a
    // line spacing of 16, two lines come to 52 and get 60, while five lines get 100.
    const int around = height() - viewport()->height() + static_cast<int>(std::ceil(2 * document()->documentMargin()));
    const int wanted = std::max(kMinimumHeight, lines * fontMetrics().lineSpacing() + around);
    // This check ends the round trip through resizeEvent(); without it each fit would set the
    // height again for nothing.
    if (wanted != height()) setFixedHeight(wanted);
  }
};

QPlainTextEdit* TallTextBox() { return new TextBox; }

// Constructing the layout on `owner` installs it there, so `owner` must not have a layout yet; it
// owns the layout from then on.
QVBoxLayout* Stack(QWidget& owner, int spacing, QMargins margins = {}) {
  auto* stack = new QVBoxLayout(&owner);
  stack->setContentsMargins(margins);
  stack->setSpacing(spacing);
  return stack;
}

// The name shown under "Status". A state without a case of its own reads "Idle".
QString StateName(editor::NodeExecutionState state) {
  switch (state) {
    case editor::NodeExecutionState::Running: return QStringLiteral("Running");
    case editor::NodeExecutionState::Paused: return QStringLiteral("Paused");
    case editor::NodeExecutionState::Success: return QStringLiteral("Success");
    case editor::NodeExecutionState::Failed: return QStringLiteral("Failed");
    case editor::NodeExecutionState::Skipped: return QStringLiteral("Skipped");
    default: return QStringLiteral("Idle");
  }
}

// A wrapped text in `colour` (the palette's text colour when 0).
WrappedText* Wrapped(const editor::ValueText& text, QRgb colour = 0) {
  auto* wrapped = new WrappedText(text);
  if (colour != 0) {
    QPalette palette = wrapped->palette();
    palette.setColor(QPalette::WindowText, QColor::fromRgba(colour));
    wrapped->setPalette(palette);
  }
  return wrapped;
}

}  // namespace

// --- Wrapped text ---------------------------------------------------------------------------------------------

struct WrappedText::Lines {
  // The width this layout was broken for, which is the key LaidOut() searches by. It asks for
  // widths of 1 or more, so -1 matches no request.
  int width = -1;
  QTextLayout layout;
  int textHeight = 0;
  // The width of the longest line after wrapping, at most `width`.
  int usedWidth = 0;
};

namespace {

// The text as a layout takes it: line feeds as line separators, which the layout breaks at.
QString Displayed(const QString& text) {
  // The pairs are reduced first; otherwise a carriage return would be left in front of each
  // separator. The text gets shorter by that, so positions in it are not positions in the
  // original.
  QString display = text;
  display.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\n', QChar::LineSeparator);
  return display;
}

}  // namespace

// Height-for-width must be set in the size policy, or layouts would take the height from
// sizeHint() and cut off text that wraps in a narrower column.
WrappedText::WrappedText(editor::ValueText text, QWidget* parent) : QWidget(parent), text_(std::move(text)) {
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  Measure();
}

// Defined here because destroying the cached layouts needs the complete type Lines.
WrappedText::~WrappedText() = default;

// An equal text returns early and keeps the cached layouts, so callers may set the value again on
// every announcement. For a new text the order matters: Measure() first, because updateGeometry()
// makes the parent layout ask for sizes that depend on it. The explicit update() covers a new text
// that happens to need the same size.
void WrappedText::SetText(const editor::ValueText& text) {
  if (text == text_) return;
  text_ = text;
  Measure();
  updateGeometry();
  update();
}

// Recomputes everything derived from the text and the font: the shown part, the line about the
// rest, the natural width and the widest word. It has to run after either changes. The cached
// layouts go first, since they were made from the old text or font.
void WrappedText::Measure() {
  for (auto& slot : cache_) slot.reset();
  // The preview ends at the character cap or at the end of the last line it may show, whichever comes first.
  // Only the start of a long text is ever converted: the preview ends at the character cap or after its last
  // line, whichever comes first.
  const QString head = text_.Head(kPreviewCharacters);
  qsizetype cut = head.size();
  // Counting starts at 1 because a text without line feeds is one line. With a limit of 3,
  // "a\nb\nc\nd" is cut at its third line feed (index 5): "a\nb\nc" is shown and 2 characters are
  // hidden, the line feed among them.
  int lines = 1;
  for (qsizetype i = 0; i < head.size(); ++i) {
    if (head.at(i) == u'\n' && ++lines > kPreviewLines) {
      cut = i;
      break;
    }
  }
  shown_ = head.left(cut);
  const qsizetype hidden = text_.Size() - shown_.size();
  // An empty more_ also serves as the flag for "the whole text is shown"; the size methods and the
  // painting test it.
  more_ = hidden == 0 ? QString() : QStringLiteral("… %1 more characters").arg(QLocale().toString(qlonglong(hidden)));

  // Measured by the same line breaking that lays the text out: unwrapped for the widest line, and broken at
  // every opportunity (a word never breaks in this mode) for the widest word.
  const auto widest = [this](QTextOption::WrapMode mode) {
    // Displayed() must be applied here just as in LaidOut(), or the measured lines would not be
    // the drawn ones. Line separators break a line even in NoWrap mode, so the natural width is
    // that of the longest source line and not of the whole text.
    QTextLayout layout(Displayed(shown_), font());
    QTextOption option;
    option.setWrapMode(mode);
    layout.setTextOption(option);
    layout.beginLayout();
    double width = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      // With a line width of 0 each line takes as little as the mode allows, which is one word.
      // The huge width in the other case keeps a source line in one piece.
      line.setLineWidth(mode == QTextOption::NoWrap ? 1e9 : 0);
      width = std::max(width, line.naturalTextWidth());
    }
    layout.endLayout();
    return width;
  };
  double natural = widest(QTextOption::NoWrap);
  // The line about the rest counts as well, so that it is not elided when the widget gets its
  // natural width.
  if (!more_.isEmpty()) natural = std::max(natural, QFontMetricsF(font()).horizontalAdvance(more_));
  // Rounded up: a width cut down to whole pixels would be a fraction too narrow and wrap the last
  // word.
  naturalWidth_ = static_cast<int>(std::ceil(natural));
  widestWord_ = static_cast<int>(std::ceil(widest(QTextOption::WordWrap)));
}

// Returns the shown text broken for `width`, from the cache if one of its two slots has that
// width. The reference holds until Measure() clears the slots or later misses reuse this one, so
// callers read from it at once and do not store it.
const WrappedText::Lines& WrappedText::LaidOut(int width) const {
  // Layouts may ask for 0 or less while they are being squeezed; such requests share the entry for
  // width 1.
  width = std::max(1, width);
  for (const auto& slot : cache_) {
    if (slot && slot->width == width) return *slot;
  }
  auto lines = std::make_unique<Lines>();
  lines->width = width;
  lines->layout.setText(Displayed(shown_));
  lines->layout.setFont(font());
  QTextOption option;
  // Breaks between words where it can and inside a word that is wider than the line, so that long
  // paths or numbers stay within the widget.
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  lines->layout.setTextOption(option);
  lines->layout.beginLayout();
  double height = 0, used = 0;
  for (QTextLine line = lines->layout.createLine(); line.isValid(); line = lines->layout.createLine()) {
    line.setLineWidth(width);
    // Lines are not stacked by the layout itself; each is placed below the sum of the heights
    // before it, and that sum ends up as the text's height.
    line.setPosition(QPointF(0, height));
    height += line.height();
    used = std::max(used, line.naturalTextWidth());
  }
  lines->layout.endLayout();
  lines->textHeight = static_cast<int>(std::ceil(height));
  lines->usedWidth = std::min(width, static_cast<int>(std::ceil(used)));
  std::unique_ptr<Lines>& slot = cache_[nextSlot_];
  // The slots are overwritten in turn, so the two widths missed last stay cached. A LabelValueRow
  // needs both for a wrapped label: it asks for the used width at the space available, then for
  // the height at the narrower width that results.
  nextSlot_ = 1 - nextSlot_;
  slot = std::move(lines);
  return *slot;
}

// How much of `width` the wrapped text fills. When a part is hidden the answer is the full width,
// because the line about the rest is elided to the widget's width and would lose text in a
// narrower one.
int WrappedText::UsedWidth(int width) const {
  if (text_.IsEmpty()) return 0;
  return more_.isEmpty() ? LaidOut(width).usedWidth : std::max(1, width);
}

// An empty text still takes one line, so a row with an empty value does not collapse. The line
// about the rest adds one line of the font below the laid-out text.
int WrappedText::heightForWidth(int width) const {
  if (text_.IsEmpty()) return fontMetrics().height();
  return LaidOut(width).textHeight + (more_.isEmpty() ? 0 : fontMetrics().height());
}

// The preferred size wraps nothing: as wide as the longest source line, and as high as the text is
// at that width.
QSize WrappedText::sizeHint() const {
  const int width = std::max(1, naturalWidth_);
  return {width, heightForWidth(width)};
}

// One average character by one line. The width may shrink this far because the wrapping can break
// inside words; the real height for a narrow width comes from heightForWidth().
QSize WrappedText::minimumSizeHint() const { return {fontMetrics().averageCharWidth(), fontMetrics().height()}; }

void WrappedText::paintEvent(QPaintEvent* /*event*/) {
  if (text_.IsEmpty()) return;
  // Uses the same LaidOut() that heightForWidth() answered from, so the drawing matches the height
  // that was promised, and usually finds that layout in the cache.
  const Lines& lines = LaidOut(width());
  QPainter painter(this);
  painter.setPen(palette().color(QPalette::WindowText));
  lines.layout.draw(&painter, QPointF(0, 0));
  if (!more_.isEmpty()) {
    painter.setPen(QColor::fromRgba(kQuorbMutedTextColor));
    const QRect line(0, lines.textHeight, width(), fontMetrics().height());
    painter.drawText(line, Qt::AlignLeft | Qt::AlignVCenter, fontMetrics().elidedText(more_, Qt::ElideRight, width()));
  }
}

// The base class already schedules the repaint for a new font. The measured widths and cached
// layouts belong to the old one, so they are redone before the parent layout is told to ask again.
void WrappedText::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::FontChange) {
    Measure();
    updateGeometry();
  }
}

void WrappedText::contextMenuEvent(QContextMenuEvent* event) {
  // With nothing to copy the event goes to the base class, which ignores it and so lets the parent
  // widget handle it.
  if (text_.IsEmpty() || contextMenuPolicy() != Qt::DefaultContextMenu) return QWidget::contextMenuEvent(event);
  QMenu menu(this);
  // Copies the whole text, the hidden part included, and not just the preview on screen.
  connect(menu.addAction(QStringLiteral("Copy value")), &QAction::triggered, this,
          [this] { QGuiApplication::clipboard()->setText(text_.ToQString()); });
  menu.exec(event->globalPos());
}

// --- Label and value row ------------------------------------------------------------------------------------

// Places the two texts of a LabelValueRow (see there); the row's height follows from its width.
class LabelValueRow::Layout final : public ItemListLayout {
public:
  Layout(LabelValueRow& row, int bottom) : ItemListLayout(&row), row_(row) {
    // The bottom margin is the space between rows, as RowList stacks them with a spacing of 0.
    setContentsMargins(0, 0, 0, bottom);
    setSpacing(0);
  }

  bool hasHeightForWidth() const override { return true; }
  // Place() works on the area inside the margins, so they come off the width first and are added
  // back to the height.
  int heightForWidth(int width) const override {
    const QMargins margins = contentsMargins();
    return Place(width - margins.left() - margins.right()).height + margins.top() + margins.bottom();
  }
  // The preferred width puts the unwrapped label and value side by side. An empty value counts as
  // 1 wide, the least that Place() gives it.
  QSize sizeHint() const override {
    const int width = row_.label_->NaturalWidth() + kGap + std::max(1, row_.value_->NaturalWidth());
    return {width, heightForWidth(width)};
  }
  // A floor for squeezing, not the height of the row: that comes from heightForWidth(), which may
  // stack the two texts.
  QSize minimumSize() const override {
    const QSize label = row_.label_->minimumSizeHint(), value = row_.value_->minimumSizeHint();
    return {label.width() + kGap + value.width(), std::max(label.height(), value.height())};
  }
  // Place() is also what heightForWidth() answers from, so the texts fill exactly the height that
  // was asked for. Its rectangles start at 0,0 and are moved to the row's position here.
  void setGeometry(const QRect& rect) override {
    QLayout::setGeometry(rect);
    const QRect area = rect.marginsRemoved(contentsMargins());
    const Placement placed = Place(area.width());
    row_.label_->setGeometry(placed.label.translated(area.topLeft()));
    row_.value_->setGeometry(placed.value.translated(area.topLeft()));
  }

private:
  struct Placement {
    QRect label, value;
    int height = 0;
  };

  // Picks one of three arrangements. Take a gap of 8, a value whose widest word is 60 and a label
  // whose widest word is 70. In a row of 300, an unwrapped label of 80 fits (80 + 8 + 60) and the
  // value gets the other 212. In a row of 200, a label of 180 does not fit, but its widest word
  // does (70 + 8 + 60), so the label wraps. In a row of 100 not even that fits, and the value goes
  // below the label.
  Placement Place(int width) const {
    const WrappedText& label = *row_.label_;
    const WrappedText& value = *row_.value_;
    width = std::max(width, 1);
    // Capped at the row's width: a longer word cannot be kept whole in either arrangement, and it
    // ends up stacked, where it has the full row to break in.
    const int valueWord = std::min(value.WidestWord(), width);
    Placement placed;
    // Stays -1 when the label and the value do not fit side by side; the test further down reads
    // that as "stack them".
    int labelWidth = -1;
    if (label.NaturalWidth() + kGap + valueWord <= width) {
      labelWidth = label.NaturalWidth();
    } else if (label.WidestWord() + kGap + valueWord <= width) {
      // The label wraps: the value keeps its widest word, or half the row when it is longer than that.
      const int valueWidth = std::min(std::max(valueWord, std::min(value.NaturalWidth(), (width - kGap) / 2)),
                                      width - kGap - label.WidestWord());
      // The wrapped label is only as wide as its longest line: the value starts right after it.
      labelWidth = std::max(1, label.UsedWidth(width - kGap - valueWidth));
    }
    if (labelWidth >= 0) {
      // Takes all that the label leaves, which can be more than was reserved above. In a row of
      // 200 with 96 reserved for the value, a label offered 96 that uses 90 leaves the value 102.
      const int valueWidth = std::max(1, width - labelWidth - kGap);
      placed.label = QRect(0, 0, labelWidth, label.heightForWidth(labelWidth));
      placed.value = QRect(labelWidth + kGap, 0, valueWidth, value.heightForWidth(valueWidth));
      placed.height = std::max(placed.label.height(), placed.value.height());
    } else {
      placed.label = QRect(0, 0, width, label.heightForWidth(width));
      placed.value = QRect(0, placed.label.height(), width, value.heightForWidth(width));
      // QRect::bottom() is the last row of pixels inside the rectangle, hence the + 1: a label of
      // 16 above a value of 32 gives a bottom of 47 and a height of 48.
      placed.height = placed.value.bottom() + 1;
    }
    return placed;
  }

  LabelValueRow& row_;
};

// label_ and value_ must be set before the layout is made, since it reaches both through the row.
// Adding them to the layout makes them children of the row, which deletes them with itself.
LabelValueRow::LabelValueRow(WrappedText* label, WrappedText* value, int bottom) : label_(label), value_(value) {
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  auto* layout = new Layout(*this, bottom);
  layout->addWidget(label);
  layout->addWidget(value);
}

// --- Rows -------------------------------------------------------------------------------------------------------

RowList::RowList(QWidget* parent) : QWidget(parent), layout_(Stack(*this, 0)) {}

int RowList::Count() const { return layout_->count(); }

// An index out of range gives null, as itemAt() does.
QWidget* RowList::RowAt(int index) const {
  QLayoutItem* item = layout_->itemAt(index);
  return item ? item->widget() : nullptr;
}

// takeAt() hands the item over to the caller, and deleting an item leaves its widget alive, so
// both are deleted, the widget first because it is reached through the item. The rows go at once
// and not on a later turn of the event loop.
void RowList::Clear() {
  while (QLayoutItem* item = layout_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
}

void RowList::Add(QWidget* row) { layout_->addWidget(row); }

QWidget* MakePortValueRow(const editor::PortValueRow& row) {
  // A port without a value gets an empty text, which still takes one line.
  return new LabelValueRow(Wrapped(row.Label), Wrapped(row.Value.value_or(editor::ValueText())), 2);
}

QWidget* MakeParameterRow(editor::ParameterViewModel& parameter) {
  WrappedText* value = Wrapped(parameter.DisplayValue());
  QWidget* row = new LabelValueRow(Wrapped(parameter.Label(), kQuorbMutedTextColor), value, 4);
  // The row follows its parameter while both live; the parameter may go first.
  QPointer<editor::ParameterViewModel> watched(&parameter);
  // `value` is the connection's context object: the connection ends when the text widget is
  // deleted, so the plain pointer in the lambda is not used after that. Because the row updates
  // itself this way, a changed value does not need the parameter list rebuilt.
  QObject::connect(&parameter, &ObservableObject::PropertyChanged, value, [value, watched](const QString& name) {
    if (watched && name == QLatin1String("DisplayValue")) value->SetText(watched->DisplayValue());
  });
  return row;
}

// A fixed text that follows nothing; Refresh() makes the port rows anew when the ports differ from
// those shown.
QWidget* MakePortRow(const editor::PortRowViewModel& port) {
  QLabel* label = Text(port.Display(), 0, QFont::Normal);
  label->setContentsMargins(0, 0, 0, 2);
  return label;
}

// --- Inspector --------------------------------------------------------------------------------------------------

InspectorView::InspectorView(QWidget* parent) : QFrame(parent) {
  setObjectName(QStringLiteral("InspectorPanel"));
  // The rule names this panel by its object name, so the background and the border do not spread
  // to the widgets inside it.
  setStyleSheet(QStringLiteral("#InspectorPanel { background: %1; border-left: 1px solid %2; }")
                    .arg(Css(kQuorbSurfaceColor), Css(kQuorbBorderColor)));
  setFixedWidth(kWidth);
  // The left margin of 1 keeps the scroll area from covering the panel's border line.
  QVBoxLayout* outer = Stack(*this, 0, {1, 0, 0, 0});
  auto* scroll = new QScrollArea;
  // The content takes the width of the visible area. With no horizontal scroll bar, this is what
  // makes the rows wrap instead of running out of sight.
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* content = new QWidget;
  QVBoxLayout* stack = Stack(*content, 8, {12, 10, 12, 10});
  BuildFlowSection(*stack);
  BuildNodeSection(*stack);
  // Takes up the spare height, so a short section stays at the top instead of being stretched.
  stack->addStretch(1);
  scroll->setWidget(content);
  outer->addWidget(scroll);
  for (QPushButton* button : {editNodeButton_, runNodeButton_, replayButton_, viewOutputButton_}) {
    button->setEnabled(false);
  }
  // Without an editor this shows the flow section and hides the node section. It needs the widgets
  // of both, so it comes after the two Build calls.
  Refresh();
}

InspectorView::~InspectorView() = default;

void InspectorView::BuildFlowSection(QVBoxLayout& stack) {
  flowSection_ = new QWidget;
  QVBoxLayout* flow = Stack(*flowSection_, 8);
  flow->addWidget(Text(QStringLiteral("FLOW"), 9, 600, kQuorbMutedTextColor, 1.2));
  flow->addWidget(Text(QStringLiteral("Name"), 0, QFont::Normal, kQuorbMutedTextColor));
  flowName_ = new QLineEdit;
  flow->addWidget(flowName_);
  QLabel* description = Text(QStringLiteral("Description"), 0, QFont::Normal, kQuorbMutedTextColor);
  description->setContentsMargins(0, 8, 0, 0);
  flow->addWidget(description);
  flowDescription_ = TallTextBox();
  flow->addWidget(flowDescription_);
  QLabel* hint = Text(QStringLiteral("Select a node to edit its parameters."), 0, QFont::Normal, kQuorbMutedTextColor);
  hint->setContentsMargins(0, 8, 0, 0);
  hint->setWordWrap(true);
  flow->addWidget(hint);
  stack.addWidget(flowSection_);
  // textEdited comes from the user's typing and not from setText(), so RefreshFlow() can fill the
  // box without writing the name back to the shell.
  connect(flowName_, &QLineEdit::textEdited, this, [this](const QString& text) {
    if (shell_) shell_->SetName(text);
  });
  connect(flowDescription_, &QPlainTextEdit::textChanged, this, [this] {
    // textChanged also fires when RefreshFlow() fills the box. The text then equals the shell's
    // description and nothing is written back. A missing description compares as empty, so
    // clearing an empty box does not turn it into a set one.
    if (!shell_ || flowDescription_->toPlainText() == shell_->Description().value_or(QString())) return;
    shell_->SetDescription(flowDescription_->toPlainText());
  });
}

// Builds the widgets once and leaves their texts empty; Refresh() fills them and shows or hides
// the optional blocks for whichever node is selected.
void InspectorView::BuildNodeSection(QVBoxLayout& stack) {
  nodeSection_ = new QWidget;
  QVBoxLayout* node = Stack(*nodeSection_, 8);
  auto* header = new QHBoxLayout;
  header->setSpacing(0);
  nodeTitle_ = Text(QString(), 14, 600);
  header->addWidget(nodeTitle_, 1, Qt::AlignVCenter);
  editNodeButton_ = Button(QStringLiteral("Edit…"), {"compact"});
  header->addWidget(editNodeButton_);
  node->addLayout(header);

  auto* actions = new QHBoxLayout;
  actions->setSpacing(6);
  actions->setContentsMargins(0, 4, 0, 0);
  runNodeButton_ = Button(QStringLiteral("▷  Run this node"), {"compact"});
  replayButton_ = Button(QStringLiteral("Replay"), {"ghost", "compact"});
  viewOutputButton_ = Button(QStringLiteral("View output"), {"ghost", "compact"});
  for (QPushButton* button : {runNodeButton_, replayButton_, viewOutputButton_}) actions->addWidget(button);
  actions->addStretch(1);
  node->addLayout(actions);

  pausedBlock_ = new QWidget;
  QVBoxLayout* paused = Stack(*pausedBlock_, 4, {0, 8, 0, 0});
  paused->addWidget(Text(QStringLiteral("Paused — gathered inputs"), 0, QFont::Bold, 0xFF2196F3));
  pausedRows_ = new RowList;
  paused->addWidget(pausedRows_);
  node->addWidget(pausedBlock_);

  node->addWidget(SectionCaption(QStringLiteral("Parameters")));
  parameterRows_ = new RowList;
  node->addWidget(parameterRows_);
  node->addWidget(SectionCaption(QStringLiteral("Ports")));
  portRows_ = new RowList;
  node->addWidget(portRows_);
  node->addWidget(SectionCaption(QStringLiteral("Status")));
  nodeStatus_ = Text(QString(), 0, QFont::Normal);
  node->addWidget(nodeStatus_);
  nodeError_ = Text(QString(), 0, QFont::Normal, 0xFFE53935);
  nodeError_->setWordWrap(true);
  node->addWidget(nodeError_);

  lastRunCaption_ = SectionCaption(QStringLiteral("Last run"));
  node->addWidget(lastRunCaption_);
  officialBlock_ = new QWidget;
  QVBoxLayout* official = Stack(*officialBlock_, 4);
  official->addWidget(Text(QStringLiteral("Official result"), 0, 600));
  officialText_ = TallTextBox();
  officialText_->setReadOnly(true);
  official->addWidget(officialText_);
  node->addWidget(officialBlock_);
  lastRunRows_ = new RowList;
  node->addWidget(lastRunRows_);
  stack.addWidget(nodeSection_);
}

// Null is allowed: it detaches from the old shell and empties both boxes. The old links are cut
// first so that the previous shell no longer triggers refreshes.
void InspectorView::SetShell(ShellViewModel* shell) {
  for (const auto& link : shellLinks_) disconnect(link);
  shellLinks_.clear();
  shell_ = shell;
  if (shell) {
    shellLinks_.push_back(connect(shell, &ObservableObject::PropertyChanged, this, [this](const QString& name) {
      // A switch of the active document is treated like a change of both texts, and RefreshFlow()
      // reads them again.
      if (name == QLatin1String("Name") || name == QLatin1String("Description") ||
          name == QLatin1String("ActiveDocument")) {
        RefreshFlow();
      }
    }));
  }
  RefreshFlow();
}

// Ties a button to one command of the current editor. Both links are kept in members that
// SetEditor() clears; the click handler refers to the command without owning it, so the command
// has to live until then.
void InspectorView::BindButton(QPushButton& button, ICommand& command) {
  QPointer<QPushButton> weak(&button);
  commandBindings_.push_back(command.CanExecuteChanges().Subscribe([weak](const bool& can) {
    if (weak) weak->setEnabled(can);
  }));
  editorLinks_.push_back(connect(&button, &QPushButton::clicked, this, [this, &command] {
    // The command is asked again at the click, and the node is read at that moment too, so the
    // action applies to the current selection and not to the one at binding time.
    if (editor_ && command.CanExecute()) command.ExecuteWith(editor_->SelectedNode());
  }));
}

// Everything tied to the old editor is dropped before the new one is stored and bound. The buttons
// are disabled in between, so with a null editor, or until a command reports that it can run, they
// stay off. The closing Refresh() moves the node links over to the new selection.
void InspectorView::SetEditor(editor::GraphEditorViewModel* editor) {
  for (const auto& link : editorLinks_) disconnect(link);
  editorLinks_.clear();
  commandBindings_.clear();
  editor_ = editor;
  for (QPushButton* button : {editNodeButton_, runNodeButton_, replayButton_, viewOutputButton_}) {
    button->setEnabled(false);
  }
  if (editor) {
    editorLinks_.push_back(connect(editor, &ObservableObject::PropertyChanged, this, [this](const QString& name) {
      // The viewport moves on every pan and zoom and shows nowhere here.
      if (name != QLatin1String("ViewportLocation") && name != QLatin1String("ViewportZoom")) Refresh();
    }));
    BindButton(*editNodeButton_, editor->EditNodeCommand());
    BindButton(*runNodeButton_, editor->RunNodeCommand());
    BindButton(*replayButton_, editor->ReplayNodeCommand());
    BindButton(*viewOutputButton_, editor->ViewOutputCommand());
  }
  Refresh();
}

void InspectorView::WatchNode(editor::NodeViewModel* node) {
  // Watching the same node again changes nothing, which matters as every Refresh() comes through
  // here. The second half lets a null node pass while links are left, so they are cleared even if
  // node_ already reads null.
  if (node == node_ && (node || nodeLinks_.empty())) return;
  for (const auto& link : nodeLinks_) disconnect(link);
  nodeLinks_.clear();
  node_ = node;
  if (!node) return;
  const auto refresh = [this] { Refresh(); };
  nodeLinks_.push_back(connect(node, &ObservableObject::PropertyChanged, this, refresh));
  // The casts give both lists one common type, which the braced list needs. Every kind of change
  // leads to the same full Refresh(), where Rebuild() sorts out which rows are really affected.
  for (QAbstractItemModel* list : {static_cast<QAbstractItemModel*>(&node->Parameters()),
                                   static_cast<QAbstractItemModel*>(&node->Ports())}) {
    nodeLinks_.push_back(connect(list, &QAbstractItemModel::modelReset, this, refresh));
    nodeLinks_.push_back(connect(list, &QAbstractItemModel::rowsInserted, this, refresh));
    nodeLinks_.push_back(connect(list, &QAbstractItemModel::rowsRemoved, this, refresh));
    nodeLinks_.push_back(connect(list, &QAbstractItemModel::rowsMoved, this, refresh));
    nodeLinks_.push_back(connect(list, &QAbstractItemModel::dataChanged, this, refresh));
  }
}

// Each box is written only when its text differs. While the user types, the shell's announcement
// comes back here with the same text; setting it again would move the cursor and discard the undo
// history.
void InspectorView::RefreshFlow() {
  const QString name = shell_ ? shell_->Name().value_or(QString()) : QString();
  if (flowName_->text() != name) flowName_->setText(name);
  const QString description = shell_ ? shell_->Description().value_or(QString()) : QString();
  if (flowDescription_->toPlainText() != description) flowDescription_->setPlainText(description);
}

namespace {

// Rebuilds `list` from `items` when they differ from what it shows.
template <class Item, class Make>
void Rebuild(RowList& list, std::vector<Item>& shown, std::vector<Item> items, Make make) {
  // Equal items keep their widgets, so frequent refreshes neither flicker nor lose an open menu.
  // The count is compared as well, so a list that does not hold one row per item is rebuilt even
  // when the items match.
  if (items == shown && list.Count() == static_cast<int>(shown.size())) return;
  // Stored before the rows are made, because the rows are made from `shown` and the next call
  // compares against it.
  shown = std::move(items);
  list.Clear();
  for (const Item& item : shown) list.Add(make(item));
}

}  // namespace

// Brings the panel in line with the editor's current state. It may run at any time and as often as
// wanted, since unchanged row lists and the official result are left alone.
void InspectorView::Refresh() {
  const editor::GraphEditorViewModel::NodePtr node = editor_ ? editor_->SelectedNode() : nullptr;
  // Must come before the early return below, so that clearing the selection also drops the links
  // to the old node.
  WatchNode(node.get());
  flowSection_->setVisible(!node);
  nodeSection_->setVisible(node != nullptr);
  if (!node) return;
  nodeTitle_->setText(node->Title());

  pausedBlock_->setVisible(editor_->IsPaused());
  Rebuild(*pausedRows_, shownPaused_, editor_->PausedInputs(), MakePortValueRow);
  // Guarded pointers: a parameter made anew where an old one was freed is still a new row.
  std::vector<QPointer<editor::ParameterViewModel>> parameters;
  for (const auto& parameter : node->Parameters()) parameters.emplace_back(parameter.get());
  // The pointers were collected just above from the node's own list, so they are set when the rows
  // are made. One in shownParameters_ turns null when its parameter is deleted, and then differs
  // from the new list.
  Rebuild(*parameterRows_, shownParameters_, std::move(parameters),
          [](const QPointer<editor::ParameterViewModel>& parameter) { return MakeParameterRow(*parameter); });
  std::vector<editor::PortRowViewModel> ports(node->Ports().begin(), node->Ports().end());
  Rebuild(*portRows_, shownPorts_, std::move(ports), MakePortRow);

  nodeStatus_->setText(StateName(node->Status()));
  nodeError_->setVisible(node->Error().has_value());
  nodeError_->setText(node->Error().value_or(QString()));

  officialBlock_->setVisible(editor_->HasOfficialResult());
  // Compared with what was set rather than read back from the box: reading a large document back costs a copy
  // on every refresh of the run.
  if (const QString official = editor_->OfficialResultJson(); official != shownOfficial_) {
    shownOfficial_ = official;
    officialText_->setPlainText(official);
  }
  // Uses the same kind of row as the paused inputs but its own remembered list, so a change in one
  // does not rebuild the other.
  Rebuild(*lastRunRows_, shownLastRun_, editor_->LastRunValues(), MakePortValueRow);
}

}  // namespace quorb::views
