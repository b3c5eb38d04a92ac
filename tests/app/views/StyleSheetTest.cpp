// The application's look on real widgets, checked in their pictures: the default window, the accent, scroll
// bars, and the main window's button classes.
#include "Pixels.h"
#include "app/views/StyleSheet.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QFontInfo>
#include <QHBoxLayout>
#include <QHoverEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTabBar>
#include <QTabWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleOptionSlider>
#include <QTest>
#include <QVBoxLayout>

namespace quorb::views {
namespace {

using testing::At;
using testing::Brightest;
using testing::CountExactly;
using testing::Grab;

// Draws real widgets into images and compares chosen pixels, the brightest pixel or a count of one
// colour with exact ARGB values. The ApplicationLook tests give their widgets no sheet, so they
// rely on the look the application already carries. The MainWindowSheet fixture puts the window's
// sheet on a host; its tests add buttons with classes, call Show so the layout places them, then
// crop each one out of the host's picture. This constant is the expected window colour, and also
// what must show through a transparent surface.
constexpr QRgb kBackground = 0xFF080A10;

// The broad strokes of H and M hold pixels fully covered by the text colour, so the brightest
// pixel is that colour and not a blend from a glyph's edge.
TEST(ApplicationLook, ADialogThatSetsNothingIsDarkWithLightInterText) {
  QDialog dialog;
  auto* layout = new QVBoxLayout(&dialog);
  auto* label = new QLabel(QStringLiteral("HHHH MMMM"), &dialog);
  layout->addWidget(label);
  dialog.resize(200, 80);
  const QImage picture = Grab(dialog);

  // Both points lie two pixels in from opposite corners of the 200 × 80 dialog, in the layout's
  // margin and clear of the label.
  EXPECT_EQ(At(picture, 2, 2), kBackground);
  EXPECT_EQ(At(picture, 198, 78), kBackground);
  EXPECT_EQ(Brightest(picture), 0xFFE6E9F2u);
  // QFontInfo reports the font that was really matched, so a fallback family fails here even if
  // the label asked for Inter.
  EXPECT_EQ(QFontInfo(label->font()).family(), QStringLiteral("Inter"));
  EXPECT_EQ(label->font().pixelSize(), 12);
}

TEST(ApplicationLook, ACheckedBoxIsDrawnInTheAccent) {
  QWidget host;
  auto* layout = new QVBoxLayout(&host);
  auto* checked = new QCheckBox(QStringLiteral("On"), &host);
  auto* unchecked = new QCheckBox(QStringLiteral("Off"), &host);
  checked->setChecked(true);
  layout->addWidget(checked);
  layout->addWidget(unchecked);
  host.resize(120, 80);
  host.show();

  // initFrom copies the widget's current rectangle and state, so the host is shown first to have
  // the layout done.
  QStyleOptionButton option;
  option.initFrom(checked);
  const QRect indicator = checked->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, checked);
  const QImage on = Grab(*checked);
  const QImage off = Grab(*unchecked);
  // More than a quarter of the indicator must be the exact accent, which leaves room for the tick,
  // the border and blended corners: a 16 × 16 indicator would need over 64 such pixels. The
  // unchecked box is searched in the same rectangle, as each picture has its own widget's origin.
  EXPECT_GT(CountExactly(on, 0xFF4263FF, indicator), indicator.width() * indicator.height() / 4);
  EXPECT_EQ(CountExactly(off, 0xFF4263FF, indicator), 0);
}

// A scroll area whose content is ten times its height.
struct TallScrollArea {
  TallScrollArea() {
    area.resize(120, 100);
    content->setMinimumSize(80, 1000);
    // The area takes ownership of the content, so nothing here deletes it.
    area.setWidget(content);
    area.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    area.show();
    // Lets pending layout events run, so that the bar's size and range are settled before a test
    // reads them.
    QApplication::processEvents();
  }
  QScrollBar& Bar() { return *area.verticalScrollBar(); }
  // Asks the style where the thumb is, in the bar's own coordinates. The option is filled by hand
  // because QScrollBar's initStyleOption is protected. The range and page step decide the thumb's
  // length and the slider position its place, so the result is a snapshot to be taken again after
  // a scroll.
  QRect Handle() {
    QStyleOptionSlider option;
    option.initFrom(&Bar());
    option.orientation = Qt::Vertical;
    option.minimum = Bar().minimum();
    option.maximum = Bar().maximum();
    option.sliderPosition = Bar().sliderPosition();
    option.sliderValue = Bar().value();
    option.singleStep = Bar().singleStep();
    option.pageStep = Bar().pageStep();
    option.upsideDown = false;
    option.subControls = QStyle::SC_All;
    return Bar().style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, &Bar());
  }
  QScrollArea area;
  QWidget* content = new QWidget;
};

TEST(ApplicationLook, ScrollBarsAreSevenWideWithoutArrowsAndTheirThumbLightsUp) {
  TallScrollArea scroll;
  QScrollBar& bar = scroll.Bar();
  EXPECT_EQ(bar.width(), 7);

  // No arrow above or below: the thumb starts at the very top and, scrolled to the end, reaches the bottom.
  QRect handle = scroll.Handle();
  EXPECT_EQ(handle.top(), 0);
  // The area is grabbed and the bar cut out of it, so a transparent track shows what lies behind
  // the bar.
  QImage picture = Grab(scroll.area).copy(QRect(bar.mapTo(&scroll.area, QPoint(0, 0)), bar.size()));
  // In a bar 7 wide, x = 3 is the middle column; y = 4 is past the thumb's rounded end.
  EXPECT_EQ(At(picture, 3, 4), 0xFF3A4357u) << "thumb at rest";
  EXPECT_EQ(At(picture, 3, bar.height() - 4), kBackground) << "no track";
  bar.setValue(bar.maximum());
  picture = Grab(bar);
  // The mirror of y = 4 at the top: the last row is height - 1, and four rows above it is height -
  // 5.
  EXPECT_EQ(At(picture, 3, bar.height() - 5), 0xFF3A4357u);
  EXPECT_EQ(scroll.Handle().bottom(), bar.height() - 1);

  bar.setValue(0);
  handle = scroll.Handle();
  QTest::mouseMove(&bar, handle.center());
  EXPECT_EQ(At(Grab(bar), 3, handle.center().y()), 0xFF56617Au) << "thumb under the pointer";

  // The pointer still rests on the thumb, so the pressed colour has to win over the hover colour.
  QTest::mousePress(&bar, Qt::LeftButton, Qt::NoModifier, handle.center());
  EXPECT_EQ(At(Grab(bar), 3, handle.center().y()), 0xFF4263FFu) << "thumb pressed";
  QTest::mouseRelease(&bar, Qt::LeftButton, Qt::NoModifier, handle.center());
}

// A host carrying the main window's sheet and a row of buttons.
class MainWindowSheet : public ::testing::Test {
protected:
  MainWindowSheet() {
    // The sheet sits on the host, so it reaches every button added to it later.
    host_.setStyleSheet(MainWindowStyleSheet());
    row_ = new QHBoxLayout(&host_);
    host_.resize(600, 80);
  }
  // The host owns the button, so the returned reference holds until the fixture is destroyed.
  QPushButton& Button(const QString& text, const QStringList& classes) {
    auto* button = new QPushButton(text, &host_);
    row_->addWidget(button);
    SetStyleClasses(*button, classes);
    return *button;
  }
  // Call it after the last widget is added and before Picture, which crops by the geometry the
  // layout assigns.
  void Show() {
    host_.show();
    QApplication::processEvents();
  }
  // The button as drawn on the host (so a transparent surface shows the window behind it), hovered or not.
  QImage Picture(QPushButton& button, bool hovered = false) {
    // Passing false does not move the pointer away, so a button's resting picture must be taken
    // before its hovered one.
    if (hovered) {
      QTest::mouseMove(&button, button.rect().center());
    }
    return Grab(host_).copy(button.geometry());
  }
  QWidget host_;
  QHBoxLayout* row_ = nullptr;
};

TEST_F(MainWindowSheet, ButtonSizesAndSurfacesFollowTheirClasses) {
  QPushButton& plain = Button("Run", {});
  QPushButton& ghostCompact = Button("Run", {"ghost", "compact"});
  QPushButton& primary = Button("Run", {"primary", "compact"});
  Show();

  EXPECT_EQ(plain.sizeHint().height(), 28);
  EXPECT_EQ(ghostCompact.sizeHint().height(), 24);
  // Both buttons carry the same text, so its width cancels out and (11 - 8) × 2 = 6 remains.
  EXPECT_EQ(plain.sizeHint().width() - ghostCompact.sizeHint().width(), 6) << "padding 11 against 8 each side";
  EXPECT_EQ(At(Picture(plain), 4, 4), 0xFF131824u);
  // x = 0 is the left border line, and y = 10 is low enough to miss the rounded corner.
  EXPECT_EQ(At(Picture(plain), 0, 10), 0xFF242B3Au) << "border";
  const QImage ghost = Picture(ghostCompact);
  EXPECT_EQ(At(ghost, 4, 4), kBackground) << "ghost is transparent";
  EXPECT_EQ(At(ghost, 0, 10), kBackground) << "ghost border is transparent";
  EXPECT_EQ(At(Picture(primary), 4, 4), 0xFF4263FFu);
  EXPECT_EQ(Brightest(Picture(primary)), 0xFFFFFFFFu) << "white text";
}

TEST_F(MainWindowSheet, HoveredButtons) {
  QPushButton& plain = Button("Run", {});
  QPushButton& primary = Button("Run", {"primary"});
  QPushButton& ghost = Button("Run", {"ghost"});
  Show();
  const QImage hoveredPlain = Picture(plain, true);
  EXPECT_EQ(At(hoveredPlain, 4, 4), 0xFF1A2131u);
  EXPECT_EQ(At(hoveredPlain, 0, 10), 0xFF35405Au);
  EXPECT_EQ(At(Picture(primary, true), 4, 4), 0xFF5572FFu) << "the primary hover rule wins over the plain one";
  EXPECT_EQ(At(Picture(ghost, true), 4, 4), kBackground) << "ghost is declared after the plain hover rule";
}

// Each pair shares its text and classes, so only the enabled state can explain a difference in the
// pictures.
TEST_F(MainWindowSheet, DisabledButtonsLookDisabled) {
  QPushButton& plain = Button(QStringLiteral("\u2212"), {});
  QPushButton& plainOff = Button(QStringLiteral("\u2212"), {});
  QPushButton& primary = Button("Run", {"primary", "compact"});
  QPushButton& primaryOff = Button("Run", {"primary", "compact"});
  plainOff.setEnabled(false);
  primaryOff.setEnabled(false);
  Show();
  // Adds the channels, 0 to 765, as a simple brightness. Were the enabled glyph 0xFFE6E9F2, 230 +
  // 233 + 242 = 705, the disabled one would have to stay below 555.
  const auto sum = [](QRgb p) { return qRed(p) + qGreen(p) + qBlue(p); };
  // The glyph of a disabled button is clearly dimmer than the same glyph enabled; the surface stays.
  EXPECT_LT(sum(Brightest(Picture(plainOff))) + 150, sum(Brightest(Picture(plain))));
  EXPECT_EQ(At(Picture(plainOff), 4, 4), 0xFF131824u);
  EXPECT_EQ(At(Picture(primary), 4, 4), 0xFF4263FFu);
  EXPECT_NE(At(Picture(primaryOff), 4, 4), 0xFF4263FFu) << "a disabled primary button leaves the accent";
  EXPECT_NE(Brightest(Picture(primaryOff)), 0xFFFFFFFFu);
}

TEST_F(MainWindowSheet, CaptionButtonsAndTheHoveredClose) {
  QPushButton& minimize = Button(QStringLiteral("\u2014"), {"title-button"});
  QPushButton& close = Button(QStringLiteral("\u2014"), {"title-button", "close"});
  Show();
  EXPECT_EQ(minimize.size(), QSize(46, 32));
  // The test never sets a focus policy, so it has to come with the class.
  EXPECT_EQ(minimize.focusPolicy(), Qt::NoFocus);
  EXPECT_EQ(At(Picture(close), 4, 4), kBackground) << "transparent at rest";

  const QImage min = Picture(minimize, true);
  const QImage cls = Picture(close, true);
  EXPECT_EQ(At(min, 4, 4), 0xFF1B2130u);
  EXPECT_EQ(Brightest(min), 0xFFE6E9F2u) << "keeps its glyph colour";
  // The button has both classes, so the close colour must win over the shared hover colour seen on
  // minimize.
  EXPECT_EQ(At(cls, 4, 4), 0xFFC42B3Au);
  EXPECT_EQ(Brightest(cls), 0xFFFFFFFFu) << "white glyph";
}

TEST_F(MainWindowSheet, CardsTextBoxesTabsAndTrees) {
  QPushButton& card = Button("", {"palette-card"});
  auto* text = new QLineEdit(&host_);
  row_->addWidget(text);
  auto* strip = new QTabBar(&host_);
  strip->addTab(QStringLiteral("main.quorbflow"));
  row_->addWidget(strip);
  auto* sidebar = new QTabWidget(&host_);
  sidebar->addTab(new QWidget, QStringLiteral("EXPLORER"));
  SetStyleClasses(*sidebar, {"sidebar-tabs"});
  row_->addWidget(sidebar);
  host_.resize(700, 120);
  Show();

  EXPECT_EQ(card.size(), QSize(62 + 6, 58 + 6)) << "62 × 58 inside a margin of 3";
  EXPECT_EQ(text->sizeHint().height(), 30);
  EXPECT_EQ(strip->tabRect(0).height(), 32);
  EXPECT_EQ(sidebar->tabBar()->tabRect(0).height(), 34);
  // The selected side tab is underlined in the accent.
  const QRect tab = sidebar->tabBar()->tabRect(0);
  const QImage picture = Grab(*sidebar->tabBar());
  // The first tab added to an empty tab widget becomes the current one, so no selection call is
  // needed. The tab's bottom row holds the underline.
  EXPECT_EQ(At(picture, tab.center().x(), tab.bottom()), 0xFF4263FFu);
}

TEST_F(MainWindowSheet, ChangingAClassRestylesAtOnce) {
  QPushButton& canvas = Button("Canvas", {"mode-tab"});
  Show();
  EXPECT_EQ(canvas.sizeHint().height(), 22);
  EXPECT_GE(canvas.sizeHint().width(), 58);
  EXPECT_EQ(At(Picture(canvas), 2, 2), kBackground);

  SetStyleClass(canvas, "active", true);
  EXPECT_EQ(StyleClasses(canvas), (QStringList{"mode-tab", "active"}));
  // Nothing is shown or polished again between the call and the picture, so SetStyleClass itself
  // must bring the new rule into effect.
  EXPECT_EQ(At(Picture(canvas), 2, 2), 0xFF4263FFu);
  SetStyleClass(canvas, "active", false);
  EXPECT_EQ(At(Picture(canvas), 2, 2), kBackground);
}

// Global because a Qt message handler is a plain function pointer and cannot carry a capture.
QStringList captured;
void Capture(QtMsgType, const QMessageLogContext&, const QString& message) { captured.append(message); }

TEST(ApplicationLook, BothSheetsParse) {
  captured.clear();
  const QtMessageHandler previous = qInstallMessageHandler(Capture);
  // This sheet stays on the application after the test ends.
  qApp->setStyleSheet(ApplicationStyleSheet());
  QWidget window;
  window.setStyleSheet(MainWindowStyleSheet());
  auto* button = new QPushButton(QStringLiteral("Run"), &window);
  // Polishing a child makes Qt look up the rules that apply to it, which reads the window's sheet
  // without showing the window.
  button->ensurePolished();
  // Restored before the check, so later messages go to the usual handler again.
  qInstallMessageHandler(previous);
  EXPECT_TRUE(captured.filter(QStringLiteral("parse")).isEmpty()) << captured.join('\n').toStdString();
}

TEST(NodeGlow, LooksForTheRunStates) {
  struct Case {
    bool running, bright, paused;
    NodeGlowLook look;
  };
  const QColor amber = QColor::fromRgba(0xFFFFB300);
  const QColor blue = QColor::fromRgba(0xFF2196F3);
  // Paused decides the look whatever the other flags say; bright matters only while running, where
  // it lifts 0.35 to 0.85.
  const Case cases[] = {
      {false, false, false, {false, amber, 1.0}},
      {false, true, false, {false, amber, 1.0}},
      {true, false, false, {true, amber, 0.35}},
      {true, true, false, {true, amber, 0.85}},
      {false, false, true, {true, blue, 0.8}},
      {true, true, true, {true, blue, 0.8}},
  };
  for (const Case& c : cases) {
    // The flags print as digits, so 110 in a failure means running and bright but not paused.
    EXPECT_EQ(GlowLookFor(c.running, c.bright, c.paused), c.look) << c.running << c.bright << c.paused;
  }
}

}  // namespace
}  // namespace quorb::views
