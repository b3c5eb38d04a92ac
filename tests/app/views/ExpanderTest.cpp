// The collapsible section: its header toggles it from anywhere, its chevron turns, its surface lights up under
// the pointer and with keyboard focus, and it dims when disabled.
#include "Pixels.h"
#include "app/views/Expander.h"
#include "app/views/StyleSheet.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

namespace quorb::views {
namespace {

using testing::At;
using testing::Grab;
using testing::Ink;
using testing::InkBounds;

constexpr QRgb kBackground = 0xFF080A10;
constexpr QRgb kMuted = 0xFF7E879B;
constexpr QRgb kHover = 0xFF1A2130;

class ExpanderTest : public ::testing::Test {
protected:
  ExpanderTest() {
    auto* layout = new QVBoxLayout(&host_);
    layout->setContentsMargins(0, 0, 0, 0);
    expander_ = new Expander(QStringLiteral("Text"), &host_);
    expander_->SetContent(new QLabel(QStringLiteral("body"), expander_));
    layout->addWidget(expander_);
    layout->addStretch();
    host_.resize(240, 120);
  }
  // Shows the window with the pointer away from it.
  void Show() {
    host_.move(100, 100);
    QCursor::setPos(20, 20);
    host_.show();
    QApplication::processEvents();
  }
  // The header as drawn on the window.
  QImage Header() { return Grab(host_).copy(Toggle().geometry()); }
  DisclosureToggle& Toggle() { return expander_->Toggle(); }
  // Where the chevron's ink lies, searched a little beyond its box (turned, it is wider than the box).
  QRect ChevronInk(const QImage& header) {
    return InkBounds(header, kBackground, Toggle().ChevronRect().toAlignedRect().adjusted(-3, -3, 3, 3));
  }
  // The middle of the ink in one row or one column of the picture.
  static double InkMiddle(const QImage& header, QRect line) {
    const QRect ink = InkBounds(header, kBackground, line);
    return ink.isEmpty() ? -1 : (ink.left() + ink.right() + ink.top() + ink.bottom()) / 2.0 -
                                     (line.width() == 1 ? line.left() : line.top());
  }

  QWidget host_;
  Expander* expander_ = nullptr;
};

TEST_F(ExpanderTest, CreatedExpandedShowsItsBodyAndADownwardChevron) {
  expander_->SetIsExpanded(true);
  Show();
  EXPECT_EQ(Toggle().objectName(), "SectionToggle");
  EXPECT_EQ(expander_->Body().objectName(), "SectionBody");
  EXPECT_EQ(StyleClasses(Toggle()), QStringList{"sectionDisclosure"});
  EXPECT_TRUE(Toggle().isChecked());
  EXPECT_TRUE(expander_->Body().isVisible());
  EXPECT_EQ(expander_->Body().layout()->contentsMargins(), QMargins()) << "no border, no margin";
  EXPECT_GE(Toggle().height(), 30);

  // Pointing down: wider than high, its lowest ink at the middle of the box.
  const QPointF centre = Toggle().ChevronRect().center();
  const QImage open = Header();
  const QRect down = ChevronInk(open);
  EXPECT_GT(down.width(), down.height());
  EXPECT_NEAR(InkMiddle(open, QRect(down.left(), down.bottom(), down.width(), 1)), centre.x(), 1.5);

  expander_->SetIsExpanded(false);
  EXPECT_FALSE(Toggle().isChecked()) << "expanding from code drives the toggle";
  EXPECT_FALSE(expander_->Body().isVisible());
  // Pointing right: higher than wide, its rightmost ink at the middle of the box.
  const QImage closed = Header();
  const QRect right = ChevronInk(closed);
  EXPECT_GT(right.height(), right.width());
  EXPECT_NEAR(InkMiddle(closed, QRect(right.right(), right.top(), 1, right.height())), centre.y(), 1.5);
  EXPECT_EQ(testing::Brightest(closed, right), kMuted) << "drawn in the muted text colour";
}

TEST_F(ExpanderTest, AClickAnywhereInTheHeaderToggles) {
  int changes = 0;
  QObject::connect(expander_, &Expander::ExpandedChanged, [&](bool) { ++changes; });
  Show();
  ASSERT_FALSE(expander_->IsExpanded());
  // Far right of the title, where nothing is drawn.
  QTest::mouseClick(&Toggle(), Qt::LeftButton, Qt::NoModifier, QPoint(Toggle().width() - 3, Toggle().height() / 2));
  EXPECT_TRUE(expander_->IsExpanded());
  EXPECT_TRUE(expander_->Body().isVisible());
  QTest::mouseClick(&Toggle(), Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
  EXPECT_FALSE(expander_->IsExpanded());
  EXPECT_EQ(changes, 2);
}

TEST_F(ExpanderTest, HoverAndKeyboardFocusLightTheSurface) {
  QWidget other(&host_);
  other.setFocusPolicy(Qt::StrongFocus);
  Show();
  const QPoint empty(Toggle().width() - 3, Toggle().height() / 2);
  EXPECT_EQ(At(Header(), empty.x(), empty.y()), kBackground);

  QTest::mouseMove(&Toggle(), empty);
  EXPECT_EQ(At(Header(), empty.x(), empty.y()), kHover);
  QTest::mouseMove(&host_, QPoint(5, host_.height() - 3));
  EXPECT_EQ(At(Header(), empty.x(), empty.y()), kBackground);

  Toggle().setFocus(Qt::MouseFocusReason);
  EXPECT_FALSE(Toggle().IsFocusVisible());
  EXPECT_EQ(At(Header(), empty.x(), empty.y()), kBackground) << "a click's focus shows nothing";
  other.setFocus(Qt::OtherFocusReason);
  Toggle().setFocus(Qt::TabFocusReason);
  EXPECT_TRUE(Toggle().IsFocusVisible());
  EXPECT_EQ(At(Header(), empty.x(), empty.y()), kHover);
}

TEST_F(ExpanderTest, DisabledHeaderIsDrawnAtHalfOpacity) {
  Show();
  const QRect chevron = Toggle().ChevronRect().toAlignedRect();
  QRect title = Toggle().rect();
  title.setLeft(chevron.right() + 4);
  const QImage enabled = Header();
  expander_->setEnabled(false);
  const QImage disabled = Header();
  EXPECT_NEAR(static_cast<double>(Ink(disabled, kBackground, chevron)) / Ink(enabled, kBackground, chevron), 0.5,
              0.03);
  EXPECT_LT(Ink(disabled, kBackground, title), 0.6 * Ink(enabled, kBackground, title)) << "the title dims too";
}

TEST_F(ExpanderTest, BorderThicknessIsTheBodysMarginAndAnOutline) {
  expander_->SetIsExpanded(true);
  expander_->SetBorderThickness(2);
  expander_->SetBorderColour(QColor::fromRgba(0xFF242B3A));
  Show();
  EXPECT_EQ(expander_->Body().layout()->contentsMargins(), QMargins(2, 2, 2, 2));
  const QImage picture = Grab(host_);
  EXPECT_EQ(At(picture, 0, expander_->height() / 2), 0xFF242B3Au);
  EXPECT_EQ(At(picture, expander_->width() - 1, 5), 0xFF242B3Au) << "drawn over the header";
}

TEST(DisclosureToggle, StandsAloneAsASectionHeader) {
  QWidget host;
  auto* layout = new QVBoxLayout(&host);
  auto* toggle = new DisclosureToggle(&host);
  toggle->setText(QStringLiteral("Advanced"));
  layout->addWidget(toggle);
  host.show();
  QApplication::processEvents();
  EXPECT_TRUE(toggle->isCheckable());
  QTest::mouseClick(toggle, Qt::LeftButton, Qt::NoModifier, QPoint(toggle->width() - 2, 4));
  EXPECT_TRUE(toggle->isChecked());
}

}  // namespace
}  // namespace quorb::views
