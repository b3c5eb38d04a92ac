// The settings window and its secrets page: size and look, the unavailable banner with its inputs disabled,
// the list with Delete buttons, the hint, the masked value, the error box, and the overwrite question, against
// a real secret service in a private session and the store of a machine without one.
#include "ModalQuestion.h"
#include "Pixels.h"
#include "app/shell/SecretsSettingsViewModel.h"
#include "app/views/SecretsSettingsView.h"
#include "app/views/SettingsWindow.h"

#include "core/concurrency/WorkerPool.h"
#include "mvvm/UiDispatcher.h"
#include "secrets/NoSecretStore.h"
#include "secrets/PlatformSecretStore.h"
#include "tests/secrets/SecretTestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <atomic>

namespace quorb::views {
namespace {

using testing::Grab;

// Waits (bounded) for `done`, handling events.
bool PumpUntil(const std::function<bool()>& done) {
  // The limit is looked at between event passes and only while `done` is false, so a condition
  // that already holds returns true without handling an event.
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > 30000) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 10);
    // processEvents returns at once when nothing is queued, so this short wait keeps the loop from
    // spinning while pool threads work.
    QTest::qWait(1);
  }
  return true;
}

// `over` with `colour` drawn on it at the colour's alpha.
QRgb Blend(QRgb colour, QRgb over) {
  // The alpha byte becomes a share: 0x33 is 51, and 51 / 255 is 0.2. Red 0xE5 (229) over white
  // gives 229 * 0.2 + 255 * 0.8 = 249.8, and the added 0.5 makes the truncating cast round it to
  // 250.
  const double a = qAlpha(colour) / 255.0;
  const auto mix = [a](int top, int bottom) { return static_cast<int>(top * a + bottom * (1 - a) + 0.5); };
  return qRgb(mix(qRed(colour), qRed(over)), mix(qGreen(colour), qGreen(over)), mix(qBlue(colour), qBlue(over)));
}

// Compares channel by channel and leaves alpha out. The small default tolerance absorbs rounding
// differences between Blend and the painter.
bool Near(QRgb a, QRgb b, int tolerance = 2) {
  return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
         std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

// `window` must be an ancestor of `widget`, as mapTo requires. The tests use the result directly
// as pixel positions in the grabbed picture.
QRect RectIn(const QWidget& widget, const QWidget& window) {
  return QRect(widget.mapTo(&window, QPoint(0, 0)), widget.size());
}

// Members are destroyed in reverse order, so the window goes first, while the view model it was
// given as a raw pointer still exists. Keep `window_` last and `pool_` after `ui_`.
class SettingsWindowTest : public ::testing::Test {
protected:
  // A window over a new page on `store`, shown, its first list applied.
  void Open(std::shared_ptr<IPlatformSecretStore> store, bool canManage = true) {
    secrets_ = std::make_shared<SecretsSettingsViewModel>(std::move(store), canManage, ui_, pool_);
    settings_ = std::make_unique<SettingsViewModel>(secrets_);
    window_ = std::make_unique<SettingsWindow>();
    window_->SetDataContext(settings_.get());
    window_->show();
    // A failed list counts as loaded too, so this wait also ends with a store that reports an
    // error. ASSERT_TRUE compiles only in a function returning void, so Open cannot return a
    // value.
    ASSERT_TRUE(PumpUntil([&] { return secrets_->IsLoaded(); }));
    // One more turn lets the widgets catch up with the loaded state before a test reads them.
    QApplication::processEvents();
  }
  SecretsSettingsView& Page() { return window_->Page(); }
  // Reads the names from the widgets, not from the view model, so it checks what is on screen.
  // Only direct children of the panel count as rows, and a row needs a label. isVisible is false
  // under a hidden window, so the result is then empty.
  std::vector<std::string> ShownNames() {
    std::vector<std::string> names;
    for (QWidget* row : Page().NamesPanel().findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
      if (row->isVisible()) names.push_back(row->findChild<QLabel*>()->text().toStdString());
    }
    return names;
  }
  // Walks the rows as ShownNames does, so the button at an index belongs to the name at the same
  // index.
  std::vector<QPushButton*> DeleteButtons() {
    std::vector<QPushButton*> buttons;
    for (QWidget* row : Page().NamesPanel().findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
      if (row->isVisible()) buttons.push_back(row->findChild<QPushButton*>());
    }
    return buttons;
  }
  // Replaces the box's text as a user does: selecting it all, then typing over it or erasing it.
  void Type(QLineEdit& box, const QString& text) {
    box.selectAll();
    // keyClicks with an empty text sends no key and would leave the old text selected, so erasing
    // needs its own key.
    if (text.isEmpty()) {
      QTest::keyClick(&box, Qt::Key_Backspace);
    } else {
      QTest::keyClicks(&box, text);
    }
  }

  QtUiDispatcher ui_;  // outlives the pool, whose work posts to it
  WorkerPool pool_;
  std::shared_ptr<SecretsSettingsViewModel> secrets_;
  std::unique_ptr<SettingsViewModel> settings_;
  std::unique_ptr<SettingsWindow> window_;
};

TEST_F(SettingsWindowTest, WithoutASecretServiceThePageShowsWhyInItsRedBox) {
  Open(std::make_shared<NoSecretStore>());
  EXPECT_EQ(window_->windowTitle(), "Settings");
  EXPECT_EQ(window_->size(), QSize(560, 460));
  // Different limits mean the window can be resized; the size above is just the one it opens with.
  EXPECT_NE(window_->minimumSize(), window_->maximumSize());
  EXPECT_GE(window_->CloseButton().width(), 90);
  EXPECT_FALSE(Page().Banner().isVisible()) << "the application can manage secrets";
  EXPECT_TRUE(Page().NameBox().isEnabled());
  EXPECT_TRUE(ShownNames().empty());
  ASSERT_TRUE(Page().ErrorBox().isVisible());
  EXPECT_EQ(Page().ErrorText().text(), "no Secret Service available");
  EXPECT_GE(Page().ListBorder().height(), 80);

  const QImage picture = Grab(*window_);
  // The expected colours are blended over this sampled pixel, so the checks don't depend on a
  // particular window colour.
  const QRgb background = picture.pixel(2, 2);
  const QRect box = RectIn(Page().ErrorBox(), *window_);
  // Sampled just inside the bottom edge, to hit the box's fill and not its text.
  EXPECT_TRUE(Near(picture.pixel(box.center().x(), box.bottom() - 2), Blend(0x33E53935, background)));
  int red = 0;
  const QRect text = RectIn(Page().ErrorText(), *window_);
  for (int y = text.top(); y <= text.bottom(); ++y) {
    // One close pixel is enough, as anti-aliasing leaves few at full colour. The fill doesn't
    // count as text: over white its green is about 215, against 57 in the text colour.
    for (int x = text.left(); x <= text.right(); ++x) red += Near(picture.pixel(x, y), 0xFFE53935, 24) ? 1 : 0;
  }
  EXPECT_GT(red, 0);
  // The footer's top line and the list's border: black at a fifth over the background.
  const QRect footer = RectIn(*window_->CloseButton().parentWidget(), *window_);
  EXPECT_TRUE(Near(picture.pixel(2, footer.top()), Blend(0x33000000, background), 1));
  const QRect list = RectIn(Page().ListBorder(), *window_);
  EXPECT_TRUE(Near(picture.pixel(list.center().x(), list.top()), Blend(0x33000000, background), 1));
}

TEST_F(SettingsWindowTest, APageThatMayNotManageSecretsShowsItsBannerAndDisablesEditing) {
  // The store is the same as in the test above; only the flag differs, so the banner follows the
  // flag and not a failed list.
  Open(std::make_shared<NoSecretStore>(), false);
  ASSERT_TRUE(Page().Banner().isVisible());
  EXPECT_EQ(Page().Banner().findChild<QLabel*>()->text(),
            "Secret storage isn't available on this platform. Secrets can't be added or removed here.");
  EXPECT_FALSE(Page().NameBox().isEnabled());
  EXPECT_FALSE(Page().ValueBox().isEnabled());
  EXPECT_FALSE(Page().ShowBox().isEnabled());
  EXPECT_FALSE(Page().SaveButton().isEnabled()) << "Save follows its command, which has no name to save";
  const QImage picture = Grab(*window_);
  const QRect banner = RectIn(Page().Banner(), *window_);
  EXPECT_TRUE(Near(picture.pixel(banner.center().x(), banner.bottom() - 2), Blend(0x33B36B00, picture.pixel(2, 2))));
}

TEST_F(SettingsWindowTest, AnEmptyErrorStillShowsItsBoxAndASuccessfulSaveHidesIt) {
  // A real store never fails with an empty message; this one does, once, and keeps nothing.
  class StoreFailingOnceWithAnEmptyMessage final : public IPlatformSecretStore {
  public:
    // An empty list without an error lets the page open with its error box hidden.
    std::vector<std::string> ListAsync(std::stop_token) override { return {}; }
    void StoreAsync(std::string_view, std::string_view, std::stop_token) override {
      // exchange returns the previous value: false on the first call, which throws, and true
      // afterwards, so later saves succeed. Being atomic, the flag may be used from a pool thread.
      if (!failed_.exchange(true)) throw SecretStoreException("s", "");
    }
    bool DeleteAsync(std::string_view, std::stop_token) override { return false; }
    std::optional<std::string> Resolve(std::string_view) override { return std::nullopt; }

  private:
    std::atomic<bool> failed_{false};
  };
  Open(std::make_shared<StoreFailingOnceWithAnEmptyMessage>());
  EXPECT_FALSE(Page().ErrorBox().isVisible());
  // The text is empty in both passes, so the box's visibility must come from whether an error
  // exists, not from its text. The list stays empty, so "token" never raises the overwrite
  // question.
  for (bool fails : {true, false}) {
    Type(Page().NameBox(), "token");
    Type(Page().ValueBox(), "v");
    Page().SaveButton().click();
    ASSERT_TRUE(PumpUntil([&] { return !secrets_->SaveCommand().IsExecuting().Get(); }));
    QApplication::processEvents();
    EXPECT_EQ(Page().ErrorBox().isVisible(), fails);
    EXPECT_TRUE(Page().ErrorText().text().isEmpty());
  }
}

TEST_F(SettingsWindowTest, TheFormShowsTheHintMasksTheValueAndClearsAfterASave) {
  QUORB_IN_PRIVATE_SECRET_SERVICE();
  const std::shared_ptr<IPlatformSecretStore> store = PlatformSecretStore::Create(nullptr);
  // Written before the page opens, so that its first list already holds this name.
  store->StoreAsync("existing", "e", {});
  Open(store);
  EXPECT_EQ(ShownNames(), std::vector<std::string>{"existing"});
  EXPECT_FALSE(Page().ErrorBox().isVisible());
  EXPECT_EQ(Page().NameBox().placeholderText(), "name (e.g. openai_api_key)");
  EXPECT_EQ(Page().ValueBox().placeholderText(), "value");

  EXPECT_FALSE(Page().Hint().isVisible());
  Type(Page().NameBox(), "openai_api_key");
  // No events are pumped after typing, so the hint has to follow the name while the keys are being
  // handled.
  ASSERT_TRUE(Page().Hint().isVisible());
  EXPECT_EQ(Page().Hint().text(), "Overridden by env var: QUORB_CREDENTIAL_OPENAI_API_KEY");
  Type(Page().NameBox(), "");
  EXPECT_FALSE(Page().Hint().isVisible());

  Type(Page().NameBox(), "token");
  Type(Page().ValueBox(), "abc");
  // displayText is what the box draws, one mask character for each of the three typed; text()
  // would return "abc" either way.
  EXPECT_EQ(Page().ValueBox().displayText(), QString(3, QChar(0x25CF)));
  Page().ShowBox().click();
  EXPECT_EQ(Page().ValueBox().displayText(), "abc");
  // Checked first because click() on a disabled button does nothing, and the wait below would then
  // run to its limit.
  ASSERT_TRUE(Page().SaveButton().isEnabled());
  Page().SaveButton().click();
  ASSERT_TRUE(PumpUntil([&] { return ShownNames().size() == 2; }));
  EXPECT_EQ(ShownNames(), (std::vector<std::string>{"existing", "token"}));
  EXPECT_TRUE(Page().NameBox().text().isEmpty());
  EXPECT_TRUE(Page().ValueBox().text().isEmpty());
  // A save also takes back the Show choice, so the next value typed is masked again.
  EXPECT_FALSE(Page().ShowBox().isChecked());
  EXPECT_EQ(Page().ValueBox().echoMode(), QLineEdit::Password);
}

TEST_F(SettingsWindowTest, TheWindowAsksBeforeOverwritingAndDeletesFromTheRow) {
  QUORB_IN_PRIVATE_SECRET_SERVICE();
  const std::shared_ptr<IPlatformSecretStore> store = PlatformSecretStore::Create(nullptr);
  store->StoreAsync("existing", "e", {});
  store->StoreAsync("other", "o", {});
  Open(store);
  ASSERT_EQ(DeleteButtons().size(), 2u);

  testing::SeenQuestion seen;
  // An answer that names no button must count as a refusal, just like Cancel: the store keeps "e"
  // and the form keeps "new".
  for (const QString& answer : {QStringLiteral("Cancel"), QString()}) {
    // Arranged before the click, so that the answer is ready when the question opens.
    testing::AnswerNextQuestion(window_.get(), answer, seen);
    Type(Page().NameBox(), "existing");
    Type(Page().ValueBox(), "new");
    Page().SaveButton().click();
    ASSERT_TRUE(PumpUntil([&] { return !secrets_->SaveCommand().IsExecuting().Get(); }));
    EXPECT_EQ(seen.title, "Overwrite secret");
    EXPECT_EQ(seen.message, "A secret named \"existing\" already exists. Overwrite it?");
    EXPECT_EQ(seen.buttons, (QStringList{"Overwrite", "Cancel"}));
    EXPECT_TRUE(store->Resolve("existing") == std::optional<std::string>("e"));
    EXPECT_EQ(Page().ValueBox().text(), "new");
  }
  testing::AnswerNextQuestion(window_.get(), "Overwrite", seen);
  // Nothing is typed again: this saves the name and value kept after the refusals.
  Page().SaveButton().click();
  // The value box empties only after a successful save, so it marks the end of this one.
  ASSERT_TRUE(PumpUntil([&] { return Page().ValueBox().text().isEmpty(); }));
  EXPECT_TRUE(store->Resolve("existing") == std::optional<std::string>("new"));

  // The list reloads after the save; its rows appear on a later turn of the event loop.
  ASSERT_TRUE(PumpUntil([&] { return DeleteButtons().size() == 2; }));
  // Index 1 is the row of "other". No answer is arranged, so the deletion has to go through
  // without a question.
  DeleteButtons()[1]->click();
  ASSERT_TRUE(PumpUntil([&] { return ShownNames().size() == 1; }));
  EXPECT_EQ(ShownNames(), std::vector<std::string>{"existing"});
  EXPECT_EQ(store->Resolve("other"), std::nullopt);

  window_->CloseButton().click();
  EXPECT_FALSE(window_->isVisible());
  // The fixture still holds the view model after the window closes, so the handler must be removed
  // or it would outlast its window.
  EXPECT_FALSE(secrets_->ConfirmOverwrite().HasHandler());
}

TEST_F(SettingsWindowTest, AWindowClosedBeforeItsFirstListAppliesNothing) {
  QUORB_IN_PRIVATE_SECRET_SERVICE();
  const std::shared_ptr<IPlatformSecretStore> store = PlatformSecretStore::Create(nullptr);
  store->StoreAsync("existing", "e", {});
  // Built by hand because Open would wait for the very list that must not be applied here.
  secrets_ = std::make_shared<SecretsSettingsViewModel>(store, true, ui_, pool_);
  settings_ = std::make_unique<SettingsViewModel>(secrets_);
  window_ = std::make_unique<SettingsWindow>();
  window_->SetDataContext(settings_.get());
  window_->show();  // activates the page, which starts the list
  // No events are handled between show and close, so the list's result cannot have been applied
  // yet.
  window_->close();
  // Handles events for a while, giving a late result the chance to arrive; "existing" would then
  // show up in Names.
  QTest::qWait(300);
  EXPECT_FALSE(secrets_->IsLoaded());
  EXPECT_TRUE(secrets_->Names().Empty());
}

}  // namespace
}  // namespace quorb::views
