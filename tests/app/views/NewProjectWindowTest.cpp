// The new-project dialog: its fixed size and look, the destination line, the input checks with their texts,
// trimming, the folder picker, and Escape and Enter.
#include "Pixels.h"
#include "app/views/NewProjectWindow.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace quorb::views {
namespace {

using testing::CountExactly;
using testing::Grab;

// Written as 0xAARRGGBB with full alpha. Single pixels are compared with these for equality, so a
// change of one step in one channel of the window's colours fails the test.
constexpr QRgb kBackground = 0xFF080A10;
constexpr QRgb kSurface = 0xFF0D1018;
constexpr QRgb kAccent = 0xFF4263FF;
constexpr QRgb kTextBox = 0xFF0A0D14;
constexpr QRgb kBorder = 0xFF242B3A;

// How many pixels of `area` are within `tolerance` of `colour` on every channel.
int CountNear(const QImage& image, QRgb colour, QRect area, int tolerance) {
  // Clipping keeps pixel() inside the image, where it must stay. An area wholly outside becomes an
  // empty rectangle whose bottom is less than its top, so the loops don't run and the count is 0.
  area = area.intersected(image.rect());
  int count = 0;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      const QRgb p = image.pixel(x, y);
      // Alpha is ignored. With 0xFFFF6B7A and a tolerance of 24, red must be at least 231, green
      // 83 to 131 and blue 98 to 146.
      count += std::abs(qRed(p) - qRed(colour)) <= tolerance && std::abs(qGreen(p) - qGreen(colour)) <= tolerance &&
                       std::abs(qBlue(p) - qBlue(colour)) <= tolerance
                   ? 1
                   : 0;
    }
  }
  return count;
}

// GoogleTest builds a new fixture for each test, so no typed text, error or result carries over
// from one test to the next.
class NewProjectWindowTest : public ::testing::Test {
protected:
  void Show() {
    window_.show();
    window_.activateWindow();
    // Handles the events already queued by showing and activating, so that layout and focus are in
    // place before a test reads them.
    QApplication::processEvents();
  }
  void Type(const QString& location, const QString& name) {
    window_.LocationBox().setText(location);
    window_.ProjectNameBox().setText(name);
  }
  // Widget geometry is relative to the parent; mapping to the window gives the coordinates used to
  // look things up in the grabbed picture. The widget must be inside window_.
  QRect RectOf(const QWidget& widget) const {
    return QRect(widget.mapTo(&window_, QPoint(0, 0)), widget.size());
  }

  NewProjectWindow window_;
};

TEST_F(NewProjectWindowTest, AFixedWindowInTheApplicationsColours) {
  Show();
  EXPECT_EQ(window_.windowTitle(), "New Project");
  EXPECT_EQ(window_.size(), QSize(540, 286));
  EXPECT_EQ(window_.minimumSize(), window_.maximumSize()) << "not resizable";
  EXPECT_EQ(QApplication::focusWidget(), &window_.ProjectNameBox());
  EXPECT_EQ(window_.ProjectNameBox().placeholderText(), "my-project");
  EXPECT_TRUE(window_.LocationBox().placeholderText().isEmpty());
  EXPECT_TRUE(window_.CreateButton().isDefault());
  EXPECT_FALSE(window_.CancelButton().isDefault());
  EXPECT_GE(window_.ProjectNameBox().height(), 32);
  EXPECT_GE(window_.LocationBox().height(), 32);
  EXPECT_GE(window_.CreateButton().height(), 30);
  EXPECT_GE(window_.CancelButton().width(), 88);
  EXPECT_GE(window_.CreateButton().width(), 116);
  // Both geometries are relative to their parents, so this comparison means something only while
  // the two buttons share one.
  EXPECT_LT(window_.CancelButton().geometry().right(), window_.CreateButton().geometry().left());

  const QImage picture = Grab(window_);
  EXPECT_EQ(testing::At(picture, 4, 4), kBackground);
  // The footer: its surface below a one-pixel border line across the whole width.
  const QRect footer = RectOf(*window_.CreateButton().parentWidget());
  // QRect::bottom() is top + height - 1, so the last row of a window 286 high is 285.
  EXPECT_EQ(footer.bottom(), 285);
  EXPECT_EQ(testing::At(picture, 4, footer.top()), kBorder);
  EXPECT_EQ(testing::At(picture, 4, footer.top() + 2), kSurface);
  EXPECT_EQ(testing::At(picture, 4, footer.bottom()), kSurface);
  // The primary button is filled with the accent, its text white; the text boxes with their own dark.
  const QRect create = RectOf(window_.CreateButton());
  // More than half, not all, because the label covers part of the fill. At the minimum 116 by 30
  // that means over 1740 of 3480 pixels.
  EXPECT_GT(CountExactly(picture, kAccent, create), create.width() * create.height() / 2);
  EXPECT_GT(CountExactly(picture, 0xFFFFFFFF, create), 0);
  const QRect name = RectOf(window_.ProjectNameBox());
  EXPECT_GT(CountExactly(picture, kTextBox, name), name.width() * name.height() / 2);
  EXPECT_EQ(testing::At(picture, name.left() + name.width() / 2, name.top()), kBorder);
}

TEST_F(NewProjectWindowTest, TheDestinationLineFollowsBothInputsTrimmed) {
  const struct {
    const char* location;
    const char* name;
    const char* line;
  } cases[] = {
      {"", "", "Choose a location and enter a project name."},
      {"/home/u", "", "Choose a location and enter a project name."},
      {"  ", "demo", "Choose a location and enter a project name."},
      {"  /home/u  ", "  demo ", "Project folder: /home/u/demo"},
      {"/home/u/", "demo", "Project folder: /home/u/demo"},
      {"/home/u", "/elsewhere", "Project folder: /elsewhere"},
  };
  Show();
  for (const auto& c : cases) {
    Type(c.location, c.name);
    // The line is only a preview: a name with a slash still gets a folder here, though Create
    // refuses 'a/b' in the next test. An absolute name replaces the location.
    EXPECT_EQ(window_.DestinationText().toStdString(), c.line) << c.location << " | " << c.name;
  }
  // Too long for the line: shown cut with an ellipsis, kept whole as the text.
  Type("/" + QString(300, QLatin1Char('d')), "demo");
  // 0x2026 is the single ellipsis character; three dots would not match. The label's text and
  // DestinationText() differ here, so read the latter for the full path.
  EXPECT_TRUE(window_.DestinationLabel().text().endsWith(QChar(0x2026)));
  EXPECT_TRUE(window_.DestinationText().endsWith("/demo"));
}

TEST_F(NewProjectWindowTest, CreateShowsTheFirstFailingCheckUntilTheNextKeystroke) {
  const struct {
    const char* location;
    const char* name;
    const char* error;
  } cases[] = {
      {"", "", "Choose a project location."},
      {"/home/u", "   ", "Enter a project name."},
      {"/home/u", "a/b", "Project format error: project name 'a/b' must not contain a path separator."},
      {"/home/u", "a\\b", "Project format error: project name 'a\\b' must not contain a path separator."},
      {"/home/u", " a:b ", "Project format error: project name 'a:b' must not contain a path separator."},
      {"/home/u", ".", "Project format error: project name '.' is not allowed."},
      {"/home/u", "..", "Project format error: project name '..' is not allowed."},
      {"/home/u", "con.txt", "Project format error: project name 'con.txt' is a reserved Windows name."},
      {"/home/u", "LPT1", "Project format error: project name 'LPT1' is a reserved Windows name."},
  };
  Show();
  // The first row fails both checks and expects the location's message, which fixes the order.
  // Reserved names match in any case and with an extension, as 'con.txt' shows.
  for (const auto& c : cases) {
    Type(c.location, c.name);
    window_.CreateButton().click();
    EXPECT_TRUE(window_.isVisible());
    EXPECT_EQ(window_.Result(), std::nullopt);
    EXPECT_TRUE(window_.ErrorText().isVisible());
    // Each row expects a different text, so a message left over from the row before cannot pass.
    EXPECT_EQ(window_.ErrorText().text().toStdString(), c.error);
  }
  QApplication::processEvents();
  const QImage picture = Grab(window_);
  EXPECT_GT(CountNear(picture, 0xFFFF6B7A, RectOf(window_.ErrorText()), 24), 0) << "the error is drawn in its red";

  window_.ProjectNameBox().setFocus();
  // The last row left a rejected name in the box; one real key press must hide the message without
  // another click on Create.
  QTest::keyClick(&window_.ProjectNameBox(), Qt::Key_X);
  EXPECT_FALSE(window_.ErrorText().isVisible());
}

TEST_F(NewProjectWindowTest, ASuccessfulCreateAnswersWithBothInputsTrimmed) {
  Show();
  Type("  /home/u/projects ", "\tmy project  ");
  window_.CreateButton().click();
  // result() is QDialog's accepted or rejected code, while Result() is the window's own optional
  // request. Trimming removes the tab but keeps the space inside the name.
  EXPECT_EQ(window_.result(), QDialog::Accepted);
  EXPECT_EQ(window_.Result(), (NewProjectRequest{"/home/u/projects", "my project"}));
}

TEST_F(NewProjectWindowTest, EnterCreatesAndEscapeCancels) {
  Show();
  Type("/home/u", "demo");
  window_.ProjectNameBox().setFocus();
  // A line edit passes Return on to its dialog, which clicks the default button, so this relies on
  // Create being the default.
  QTest::keyClick(&window_.ProjectNameBox(), Qt::Key_Return);
  EXPECT_EQ(window_.result(), QDialog::Accepted);
  EXPECT_EQ(window_.Result(), (NewProjectRequest{"/home/u", "demo"}));

  // A fresh window, since window_ already holds a result. Both inputs are valid, so the empty
  // result comes from cancelling and not from a failed check.
  NewProjectWindow other;
  other.show();
  QApplication::processEvents();
  other.LocationBox().setText("/home/u");
  other.ProjectNameBox().setText("demo");
  QTest::keyClick(&other.ProjectNameBox(), Qt::Key_Escape);
  // Rejected is also a dialog's starting code, so it is this check that shows Escape closed the
  // window.
  EXPECT_FALSE(other.isVisible());
  EXPECT_EQ(other.result(), QDialog::Rejected);
  EXPECT_EQ(other.Result(), std::nullopt);

  NewProjectWindow cancelled;
  cancelled.show();
  cancelled.LocationBox().setText("/home/u");
  cancelled.ProjectNameBox().setText("demo");
  cancelled.CancelButton().click();
  EXPECT_EQ(cancelled.Result(), std::nullopt);
}

TEST_F(NewProjectWindowTest, BrowseReplacesTheLocationOnlyWhenAFolderWasChosen) {
  std::vector<QString> titles;
  std::optional<QString> answer = QStringLiteral("/picked/folder");
  // The picker captures by reference, so changing `answer` changes the next reply. window_
  // outlives these locals, so Browse must not be clicked after the test body ends.
  window_.SetFolderPicker([&](QWidget* owner, const QString& title) {
    EXPECT_EQ(owner, &window_);
    titles.push_back(title);
    return answer;
  });
  Show();
  Type("/before", "demo");
  window_.BrowseButton().click();
  EXPECT_EQ(window_.LocationBox().text(), "/picked/folder");
  EXPECT_EQ(window_.DestinationText(), "Project folder: /picked/folder/demo");
  // An empty answer stands for a picker closed without a choice.
  answer.reset();
  window_.BrowseButton().click();
  EXPECT_EQ(window_.LocationBox().text(), "/picked/folder");
  // Two recorded titles prove the second click did ask, so the location stayed because of the
  // empty answer.
  EXPECT_EQ(titles, (std::vector<QString>{"Choose Project Location", "Choose Project Location"}));
}

}  // namespace
}  // namespace quorb::views
