// The source view of a flow tab and its two-way text binding.
#include "app/views/FlowCodeView.h"

#include "app/views/AppPalette.h"

#include <Qsci/qscilexerjson.h>
#include <Qsci/qscilexeryaml.h>
#include <Qsci/qsciscintilla.h>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <utility>

namespace quorb::views {
namespace {

using Sci = QsciScintillaBase;

constexpr int kFontPixelSize = 12;
constexpr QRgb kLineNumberColor = 0xFF3A4357;
constexpr QRgb kStatusBarColor = 0xFF090C12;
constexpr QRgb kErrorTextColor = 0xFFFF6B6B;
constexpr QRgb kSelectionColor = 0xFF264F78;

// The dark colour scheme of the source view, one colour per kind of token.
constexpr QRgb kPlain = 0xFFD4D4D4;
constexpr QRgb kPropertyName = 0xFF9CDCFE;
constexpr QRgb kStringValue = 0xFFCE9178;
constexpr QRgb kNumberValue = 0xFFB5CEA8;
constexpr QRgb kKeyword = 0xFF569CD6;
constexpr QRgb kComment = 0xFF6A9955;
constexpr QRgb kEscape = 0xFFD7BA7D;
constexpr QRgb kInvalid = 0xFFF44747;
constexpr QRgb kMarker = 0xFFC586C0;

QColor Colour(QRgb rgba) { return QColor::fromRgba(rgba); }

// The font in points, as the editor control takes it, for the view's size in pixels.
QFont EditorFont(const QWidget& widget) {
  QFont font(FlowCodeView::MonospaceFamily());
  font.setStyleHint(QFont::Monospace);
  const int dpi = widget.logicalDpiY() > 0 ? widget.logicalDpiY() : 96;
  font.setPointSizeF(kFontPixelSize * 72.0 / dpi);
  return font;
}

void PrepareLexer(QsciLexer& lexer, const QFont& font) {
  lexer.setDefaultPaper(Colour(kQuorbBackgroundColor));
  lexer.setDefaultColor(Colour(kQuorbTextColor));
  lexer.setDefaultFont(font);
  lexer.setPaper(Colour(kQuorbBackgroundColor), -1);
  lexer.setFont(font, -1);
  lexer.setColor(Colour(kPlain), -1);
}

void ColourJson(QsciLexerJSON& lexer) {
  lexer.setColor(Colour(kQuorbTextColor), QsciLexerJSON::Default);
  lexer.setColor(Colour(kNumberValue), QsciLexerJSON::Number);
  lexer.setColor(Colour(kStringValue), QsciLexerJSON::String);
  lexer.setColor(Colour(kInvalid), QsciLexerJSON::UnclosedString);
  lexer.setColor(Colour(kPropertyName), QsciLexerJSON::Property);
  lexer.setColor(Colour(kEscape), QsciLexerJSON::EscapeSequence);
  lexer.setColor(Colour(kComment), QsciLexerJSON::CommentLine);
  lexer.setColor(Colour(kComment), QsciLexerJSON::CommentBlock);
  lexer.setColor(Colour(kPlain), QsciLexerJSON::Operator);
  lexer.setColor(Colour(kStringValue), QsciLexerJSON::IRI);
  lexer.setColor(Colour(kStringValue), QsciLexerJSON::IRICompact);
  lexer.setColor(Colour(kKeyword), QsciLexerJSON::Keyword);
  lexer.setColor(Colour(kKeyword), QsciLexerJSON::KeywordLD);
  lexer.setColor(Colour(kInvalid), QsciLexerJSON::Error);
}

void ColourYaml(QsciLexerYAML& lexer) {
  // Plain scalars are values, coloured as strings; keys are tags.
  lexer.setColor(Colour(kStringValue), QsciLexerYAML::Default);
  lexer.setColor(Colour(kComment), QsciLexerYAML::Comment);
  lexer.setColor(Colour(kKeyword), QsciLexerYAML::Identifier);
  lexer.setColor(Colour(kKeyword), QsciLexerYAML::Keyword);
  lexer.setColor(Colour(kNumberValue), QsciLexerYAML::Number);
  lexer.setColor(Colour(kPropertyName), QsciLexerYAML::Reference);
  lexer.setColor(Colour(kPlain), QsciLexerYAML::DocumentDelimiter);
  lexer.setColor(Colour(kMarker), QsciLexerYAML::TextBlockMarker);
  lexer.setColor(Colour(kInvalid), QsciLexerYAML::SyntaxErrorMarker);
  lexer.setColor(Colour(kPlain), QsciLexerYAML::Operator);
}

// The editor's notices the view follows its text by: where an insertion or a removal is about to happen, and how
// many bytes it spans.
constexpr long kBeforeEditNotices = Sci::SC_MOD_BEFOREINSERT | Sci::SC_MOD_BEFOREDELETE;

// Set on an editor whose accessible interface should be the plain widget's (no text interface, no per-edit
// reports); read by the factory below.
constexpr const char* kPlainAccessibleProperty = "quorbPlainAccessible";

QAccessibleInterface* PlainEditorAccessible(const QString& /*className*/, QObject* object) {
  if (!object || !object->isWidgetType() || !object->property(kPlainAccessibleProperty).toBool()) {
    return nullptr;
  }
  return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::EditableText);
}

// Factories are asked newest first, so this one must come after the editor control's own, which the first
// editor control installs.
void InstallPlainEditorAccessible() {
  static const bool installed = [] {
    QAccessible::installFactory(&PlainEditorAccessible);
    return true;
  }();
  (void)installed;
}

// The editor control, telling the view each time it has handled an event, so the edits made while handling one
// (a keystroke, a paste, a drop, an undo from the context menu) reach the view model together, right after it.
class SourceEditor final : public QsciScintilla {
public:
  using QsciScintilla::QsciScintilla;

  std::function<void()> afterEvent;

protected:
  bool event(QEvent* event) override {
    const bool handled = QsciScintilla::event(event);
    if (afterEvent) afterEvent();
    return handled;
  }
  bool viewportEvent(QEvent* event) override {
    const bool handled = QsciScintilla::viewportEvent(event);
    if (afterEvent) afterEvent();
    return handled;
  }
};

// The number of UTF-16 units of `length` bytes of UTF-8.
qsizetype Utf16Length(const char* bytes, std::ptrdiff_t length) {
  qsizetype units = 0;
  for (std::ptrdiff_t i = 0; i < length; ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if ((byte & 0xC0) != 0x80) ++units;  // a character starts here
    if (byte >= 0xF0) ++units;           // outside the basic plane: a surrogate pair
  }
  return units;
}

// The editor's whole text. Read straight from the control's buffer: one decode, no intermediate copy.
QString EditorText(QsciScintilla& editor) {
  const auto length = static_cast<qsizetype>(editor.SendScintilla(QsciScintillaBase::SCI_GETLENGTH));
  const auto* bytes = reinterpret_cast<const char*>(editor.SendScintilla(QsciScintillaBase::SCI_GETCHARACTERPOINTER));
  return bytes ? QString::fromUtf8(bytes, length) : editor.text();
}

// Runs `action` with the flag set, and clears it again also when the action throws.
template <class Action>
void WithFlag(bool& flag, Action&& action) {
  flag = true;
  struct Clear {
    bool& flag;
    ~Clear() { flag = false; }
  } clear{flag};
  action();
}

}  // namespace

// The colouring installed on the editor: one lexer per syntax, the one in use chosen by the bound format.
struct FlowCodeView::Highlighting {
  explicit Highlighting(const QFont& font) {
    PrepareLexer(json, font);
    ColourJson(json);
    PrepareLexer(yaml, font);
    ColourYaml(yaml);
  }
  QsciLexerJSON json;
  QsciLexerYAML yaml;
};

FlowCodeView::FlowCodeView(QWidget* parent) : QWidget(parent) {
  setAutoFillBackground(true);
  QPalette background = palette();
  background.setColor(QPalette::Window, Colour(kQuorbBackgroundColor));
  setPalette(background);

  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);

  // The editor's top and bottom padding: the view's background around it.
  auto* editorFrame = new QWidget(this);
  auto* editorLayout = new QVBoxLayout(editorFrame);
  editorLayout->setContentsMargins(0, 6, 0, 6);
  auto* editor = new SourceEditor(editorFrame);
  editor->afterEvent = [this] { AfterEdits(); };
  editor_ = editor;
  editor_->setObjectName(QStringLiteral("Editor"));
  InstallPlainEditorAccessible();
  editorLayout->addWidget(editor_);
  root->addWidget(editorFrame, 1);

  auto* statusBar = new QFrame(this);
  statusBar->setObjectName(QStringLiteral("CodeStatusBar"));
  statusBar->setStyleSheet(QStringLiteral("QFrame#CodeStatusBar { background: %1; border: none; "
                                          "border-top: 1px solid %2; }")
                               .arg(Colour(kStatusBarColor).name(), Colour(kQuorbBorderColor).name()));
  auto* statusLayout = new QHBoxLayout(statusBar);
  statusLayout->setContentsMargins(10, 4, 10, 4);
  statusLayout->setSpacing(0);
  status_ = new QLabel(statusBar);
  status_->setObjectName(QStringLiteral("StatusText"));
  status_->setStyleSheet(
      QStringLiteral("color: %1; font-size: 10px; background: transparent;").arg(Colour(kQuorbMutedTextColor).name()));
  error_ = new QLabel(statusBar);
  error_->setObjectName(QStringLiteral("ErrorText"));
  error_->setWordWrap(true);
  error_->setStyleSheet(QStringLiteral("color: %1; font-size: 10px; margin-left: 12px; background: transparent;")
                            .arg(Colour(kErrorTextColor).name()));
  error_->setVisible(false);
  statusLayout->addWidget(status_, 0, Qt::AlignVCenter);
  statusLayout->addWidget(error_, 1, Qt::AlignVCenter);
  root->addWidget(statusBar);

  editor_->setWrapMode(QsciScintilla::WrapNone);
  editor_->setUtf8(true);
  // Where each line starts in UTF-16 units, kept by the control, so an edit's place in the view's copy of the
  // text is found without counting from the start.
  editor_->SendScintilla(Sci::SCI_ALLOCATELINECHARACTERINDEX, static_cast<unsigned long>(Sci::SC_LINECHARACTERINDEX_UTF16));
  editor_->setFrameShape(QFrame::NoFrame);
  editor_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  editor_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // The horizontal bar appears once a line is wider than the view, not before.
  editor_->SendScintilla(QsciScintillaBase::SCI_SETSCROLLWIDTH, 1);
  editor_->SendScintilla(QsciScintillaBase::SCI_SETSCROLLWIDTHTRACKING, 1);
  ApplyEditorLook();

  connect(editor_, &QsciScintillaBase::SCN_MODIFIED, this,
          [this](int position, int modificationType, const char*, int length, int, int, int, int, int, int) {
            OnEditorAboutToChange(position, modificationType, length);
          });
  accessibilityWatch_ = std::make_unique<AccessibilityWatch>(*this);
  ApplyAccessibility(QAccessible::isActive());
}

FlowCodeView::~FlowCodeView() {
  TearDown();
  // The editor outlives this object's members while the widget base deletes it: nothing may call back.
  static_cast<SourceEditor*>(editor_)->afterEvent = nullptr;
  disconnect(editor_, nullptr, this, nullptr);
}

// Follows assistive technology coming and going for one view.
class FlowCodeView::AccessibilityWatch final : public QAccessible::ActivationObserver {
public:
  explicit AccessibilityWatch(FlowCodeView& view) : view_(view) { QAccessible::installActivationObserver(this); }
  ~AccessibilityWatch() override { QAccessible::removeActivationObserver(this); }
  AccessibilityWatch(const AccessibilityWatch&) = delete;
  AccessibilityWatch& operator=(const AccessibilityWatch&) = delete;

  void accessibilityActiveChanged(bool active) override { view_.ApplyAccessibility(active); }

private:
  FlowCodeView& view_;
};

QString FlowCodeView::MonospaceFamily() {
  const QStringList installed = QFontDatabase::families();
  for (const char* family : {"Cascadia Mono", "Consolas", "Menlo", "DejaVu Sans Mono"}) {
    if (installed.contains(QString::fromLatin1(family), Qt::CaseInsensitive)) {
      return QString::fromLatin1(family);
    }
  }
  return QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
}

void FlowCodeView::SetDataContext(IFlowCodeViewModel* viewModel) {
  Unwire();
  if (!viewModel) {
    RefreshStatus();
    return;
  }
  if (!highlighting_) {
    InstallHighlighting();
  }
  ApplyFormat(viewModel->Format());

  viewModel_ = viewModel;
  notifier_ = &viewModel->Notifier();
  text_ = viewModel->Text();
  SetEditorText(text_);
  editor_->setReadOnly(viewModel->IsReadOnly());
  RefreshStatus();

  subscriptions_.Add(notifier_->WhenAnyChanged([this](const QString& name) {
    if (name == QLatin1String("Text")) {
      OnViewModelTextChanged();
    } else if (name == QLatin1String("IsReadOnly")) {
      editor_->setReadOnly(viewModel_->IsReadOnly());
    } else if (name == QLatin1String("StatusText") || name == QLatin1String("Error") ||
               name == QLatin1String("HasError")) {
      RefreshStatus();
    }
  }));
  // A view model that goes away takes the binding with it, and edits it has not had yet.
  const auto destroyed = connect(notifier_, &QObject::destroyed, this, [this] {
    Unwire(false);
    RefreshStatus();
  });
  subscriptions_.Add(Disposable([destroyed] { QObject::disconnect(destroyed); }));
  // The text is delivered once now, as the binding starts; it equals the editor's, so nothing is written.
  OnViewModelTextChanged();
}

void FlowCodeView::TearDown() {
  Unwire();
  if (highlighting_) {
    editor_->setLexer(nullptr);
    highlighting_.reset();
    ApplyEditorLook();
  }
}

void FlowCodeView::Unwire(bool deliverEdits) {
  if (deliverEdits) DeliverEdits();
  pendingInsert_.reset();
  editsPending_ = false;
  text_ = QString();
  spare_ = QString();
  subscriptions_.Dispose();
  viewModel_ = nullptr;
  notifier_ = nullptr;
  editor_->setReadOnly(false);
}

void FlowCodeView::ApplyAccessibility(bool assistiveTechnologyActive) {
  editor_->setProperty(kPlainAccessibleProperty, !assistiveTechnologyActive);
  // Without the text notices the control makes no reports, each of which counts characters from the start of
  // the text; the view follows the text by the before-edit notices alone.
  editor_->SendScintilla(Sci::SCI_SETMODEVENTMASK,
                         assistiveTechnologyActive ? static_cast<unsigned long>(Sci::SC_MODEVENTMASKALL)
                                                   : static_cast<unsigned long>(kBeforeEditNotices));
  if (assistiveTechnologyActive) {
    // A plain interface made earlier would stay cached; dropping it lets the next query make the control's own,
    // which reads and reports the text.
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(editor_);
    if (accessible && !accessible->textInterface()) {
      QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(accessible));
    }
  }
  // When assistive technology goes, an interface of the control's own stays cached until the editor goes; with
  // the text notices off it reports caret moves only.
}

void FlowCodeView::InstallHighlighting() { highlighting_ = std::make_unique<Highlighting>(EditorFont(*editor_)); }

void FlowCodeView::ApplyFormat(FlowFormat format) {
  QsciLexer* lexer = format == FlowFormat::Json ? static_cast<QsciLexer*>(&highlighting_->json)
                                                : static_cast<QsciLexer*>(&highlighting_->yaml);
  if (editor_->lexer() != lexer) {
    editor_->setLexer(lexer);
    ApplyEditorLook();  // a lexer brings its own styles; the margins and caret are the view's
  }
}

void FlowCodeView::ApplyEditorLook() {
  const QFont font = EditorFont(*editor_);
  lineNumberDigits_ = 0;  // the margin's font may have changed: measure again
  if (!editor_->lexer()) {
    editor_->setFont(font);
    editor_->setPaper(Colour(kQuorbBackgroundColor));
    editor_->setColor(Colour(kQuorbTextColor));
  }
  editor_->setMarginType(0, QsciScintilla::NumberMargin);
  editor_->setMarginLineNumbers(0, true);
  editor_->setMarginsFont(font);
  editor_->setMarginsForegroundColor(Colour(kLineNumberColor));
  editor_->setMarginsBackgroundColor(Colour(kQuorbBackgroundColor));
  editor_->setMarginWidth(1, 0);
  editor_->setMarginWidth(2, 0);
  editor_->setFolding(QsciScintilla::NoFoldStyle);
  editor_->setCaretForegroundColor(Colour(kQuorbTextColor));
  editor_->setSelectionBackgroundColor(Colour(kSelectionColor));
  editor_->setSelectionForegroundColor(Colour(kQuorbTextColor));
  // Padding between the line numbers and the text, and after the text.
  editor_->SendScintilla(QsciScintillaBase::SCI_SETMARGINLEFT, 0, 8L);
  editor_->SendScintilla(QsciScintillaBase::SCI_SETMARGINRIGHT, 0, 8L);
  UpdateLineNumberWidth();
}

void FlowCodeView::UpdateLineNumberWidth() {
  const int digits = std::max(static_cast<int>(QString::number(std::max(1, editor_->lines())).size()), 2);
  if (digits == lineNumberDigits_) return;
  lineNumberDigits_ = digits;
  editor_->setMarginWidth(0, QString(digits + 1, QLatin1Char('0')));
}

void FlowCodeView::RefreshStatus() {
  status_->setText(viewModel_ ? viewModel_->StatusText() : QString());
  const bool hasError = viewModel_ && viewModel_->HasError();
  error_->setText(viewModel_ ? viewModel_->Error() : QString());
  error_->setVisible(hasError);
}

void FlowCodeView::OnEditorAboutToChange(std::ptrdiff_t position, int modificationType, std::ptrdiff_t length) {
  if (!(modificationType & kBeforeEditNotices)) return;
  edited_ = true;
  if (!afterEditsQueued_) {
    // Edits made from code, outside an event of the editor's own, are taken up when the event loop next turns.
    afterEditsQueued_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
          afterEditsQueued_ = false;
          AfterEdits();
        },
        Qt::QueuedConnection);
  }
  if (!viewModel_ || updating_) return;
  CatchUpText();
  const qsizetype offset = Utf16Offset(position);
  if (modificationType & Sci::SC_MOD_BEFOREINSERT) {
    // The inserted bytes are in the editor once it has inserted them: copied at the next notice or delivery.
    pendingInsert_ = PendingInsert{position, length, offset};
  } else {
    SpliceText(offset, Utf16Offset(position + length) - offset, {});
  }
  editsPending_ = true;
}

void FlowCodeView::AfterEdits() {
  if (!edited_) return;
  edited_ = false;
  UpdateLineNumberWidth();
  DeliverEdits();
}

void FlowCodeView::CatchUpText() {
  if (pendingInsert_) {
    const PendingInsert insert = *pendingInsert_;
    pendingInsert_.reset();
    const auto* bytes = reinterpret_cast<const char*>(
        editor_->SendScintilla(Sci::SCI_GETRANGEPOINTER, static_cast<unsigned long>(insert.bytePosition),
                               static_cast<long>(insert.byteLength)));
    SpliceText(insert.offset, 0, QString::fromUtf8(bytes, insert.byteLength));
  }
  // The copy and the editor hold the same number of UTF-16 units; if they ever do not, start again from the
  // editor's text.
  const auto lines = editor_->SendScintilla(Sci::SCI_GETLINECOUNT);
  const auto units = editor_->SendScintilla(Sci::SCI_INDEXPOSITIONFROMLINE, static_cast<unsigned long>(lines),
                                            static_cast<long>(Sci::SC_LINECHARACTERINDEX_UTF16));
  if (units != text_.size()) text_ = EditorText(*editor_);
}

void FlowCodeView::SpliceText(qsizetype offset, qsizetype removed, QStringView inserted) {
  if (text_.isDetached()) {
    text_.replace(offset, removed, inserted.data(), inserted.size());
    return;
  }
  // The view model holds the text: write the edited text into the spare buffer in one pass (its memory is
  // already in use, which a fresh copy of megabytes is not) and keep the old text as the next spare.
  const qsizetype size = text_.size() - removed + inserted.size();
  if (!spare_.isDetached() || spare_.capacity() < size) {
    spare_ = QString();
    spare_.reserve(size + size / 16 + 256);
  }
  spare_.resize(size);
  QChar* out = spare_.data();
  const QChar* in = text_.constData();
  std::copy_n(in, offset, out);
  std::copy_n(inserted.data(), inserted.size(), out + offset);
  std::copy_n(in + offset + removed, text_.size() - offset - removed, out + offset + inserted.size());
  std::swap(text_, spare_);
}

void FlowCodeView::DeliverEdits() {
  if (!viewModel_ || !notifier_ || !editsPending_) return;
  CatchUpText();
  editsPending_ = false;
  WithFlag(updating_, [&] { viewModel_->SetText(text_); });
}

qsizetype FlowCodeView::Utf16Offset(std::ptrdiff_t bytePosition) const {
  const auto line = editor_->SendScintilla(Sci::SCI_LINEFROMPOSITION, static_cast<unsigned long>(bytePosition));
  const auto lineStart = editor_->SendScintilla(Sci::SCI_POSITIONFROMLINE, static_cast<unsigned long>(line));
  const auto lineOffset = editor_->SendScintilla(Sci::SCI_INDEXPOSITIONFROMLINE, static_cast<unsigned long>(line),
                                                 static_cast<long>(Sci::SC_LINECHARACTERINDEX_UTF16));
  const std::ptrdiff_t length = bytePosition - lineStart;
  if (length <= 0) return lineOffset;
  const auto* bytes = reinterpret_cast<const char*>(
      editor_->SendScintilla(Sci::SCI_GETRANGEPOINTER, static_cast<unsigned long>(lineStart), static_cast<long>(length)));
  return lineOffset + Utf16Length(bytes, length);
}

void FlowCodeView::SetEditorText(const QString& text) {
  WithFlag(updating_, [&] { editor_->setText(text); });
  UpdateLineNumberWidth();
}

void FlowCodeView::OnViewModelTextChanged() {
  if (!viewModel_ || updating_) {
    return;
  }
  const QString text = viewModel_->Text();
  // A new text from the view model wins over edits it has not had yet.
  CatchUpText();
  editsPending_ = false;
  if (text_ == text) {
    return;
  }
  text_ = text;
  SetEditorText(text);
}

}  // namespace quorb::views
