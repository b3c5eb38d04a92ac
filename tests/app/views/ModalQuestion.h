// Test support for windows that ask a question in a modal window of their own: answering it from the test.
#pragma once

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <algorithm>

#include <functional>

namespace quorb::views::testing {

// What the question looked like when it was answered.
struct SeenQuestion {
  QString title;
  QString message;
  QStringList buttons;
  bool resizable = true;
  QSize size;
  int narrowestButton = 0;
  QImage picture;
};

// Waits (bounded, through the event loop) for the next modal window other than `owner` and hands it to `act`.
inline void WhenQuestionOpens(QWidget* owner, std::function<void(QDialog&)> act, int triesLeft = 1000) {
  QTimer::singleShot(5, [owner, act, triesLeft] {
    auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (modal != nullptr && modal != owner && modal->isVisible()) {
      act(*modal);
    } else if (triesLeft > 0) {
      WhenQuestionOpens(owner, act, triesLeft - 1);
    }
  });
}

// Answers the next question by clicking the button labelled `button`, or by closing the window when it is
// empty; records what it showed in `seen`.
inline void AnswerNextQuestion(QWidget* owner, const QString& button, SeenQuestion& seen) {
  WhenQuestionOpens(owner, [button, &seen](QDialog& question) {
    seen.title = question.windowTitle();
    if (auto* message = question.findChild<QLabel*>(QStringLiteral("Message"))) seen.message = message->text();
    seen.buttons.clear();
    for (QPushButton* b : question.findChildren<QPushButton*>()) seen.buttons << b->text();
    seen.resizable = question.minimumSize() != question.maximumSize();
    seen.size = question.size();
    seen.narrowestButton = 1 << 20;
    for (QPushButton* b : question.findChildren<QPushButton*>()) seen.narrowestButton = std::min(seen.narrowestButton, b->width());
    seen.picture = question.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    if (button.isEmpty()) {
      question.close();
      return;
    }
    for (QPushButton* b : question.findChildren<QPushButton*>()) {
      if (b->text() == button) {
        b->click();
        return;
      }
    }
  });
}

}  // namespace quorb::views::testing
