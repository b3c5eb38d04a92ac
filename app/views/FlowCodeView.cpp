// The source view of a flow tab and its two-way text binding.
#include "app/views/FlowCodeView.h"

#include "app/views/AppPalette.h"

#include <Qsci/qscilexerjson.h>
#include <Qsci/qscilexeryaml.h>
#include <Qsci/qsciscintilla.h>

#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace quorb::views {
namespace {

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

// The editor's whole text. Read straight from the control's buffer: one decode, no intermediate copy, which is
// most of what a keystroke costs in a large flow.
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
  editor_ = new QsciScintilla(editorFrame);
  editor_->setObjectName(QStringLiteral("Editor"));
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
  editor_->setFrameShape(QFrame::NoFrame);
  editor_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  editor_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // The horizontal bar appears once a line is wider than the view, not before.
  editor_->SendScintilla(QsciScintillaBase::SCI_SETSCROLLWIDTH, 1);
  editor_->SendScintilla(QsciScintillaBase::SCI_SETSCROLLWIDTHTRACKING, 1);
  ApplyEditorLook();

  connect(editor_, &QsciScintilla::textChanged, this, &FlowCodeView::OnEditorTextChanged);
  connect(editor_, &QsciScintilla::linesChanged, this, &FlowCodeView::UpdateLineNumberWidth);
}

FlowCodeView::~FlowCodeView() { TearDown(); }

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
  WithFlag(updating_, [&] { editor_->setText(viewModel->Text()); });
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
  // A view model that goes away takes the binding with it.
  const auto destroyed = connect(notifier_, &QObject::destroyed, this, [this] { SetDataContext(nullptr); });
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

void FlowCodeView::Unwire() {
  subscriptions_.Dispose();
  viewModel_ = nullptr;
  notifier_ = nullptr;
  editor_->setReadOnly(false);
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
  const int digits = QString::number(std::max(1, editor_->lines())).size();
  editor_->setMarginWidth(0, QString(std::max(digits, 2) + 1, QLatin1Char('0')));
}

void FlowCodeView::RefreshStatus() {
  status_->setText(viewModel_ ? viewModel_->StatusText() : QString());
  const bool hasError = viewModel_ && viewModel_->HasError();
  error_->setText(viewModel_ ? viewModel_->Error() : QString());
  error_->setVisible(hasError);
}

void FlowCodeView::OnEditorTextChanged() {
  if (!viewModel_ || updating_) {
    return;
  }
  WithFlag(updating_, [&] { viewModel_->SetText(EditorText(*editor_)); });
}

void FlowCodeView::OnViewModelTextChanged() {
  if (!viewModel_ || updating_) {
    return;
  }
  const QString text = viewModel_->Text();
  if (EditorText(*editor_) == text) {
    return;
  }
  WithFlag(updating_, [&] { editor_->setText(text); });
}

}  // namespace quorb::views
