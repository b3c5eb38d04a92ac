// MainWindow: layout, panels and bindings of the application's main window.
#include "app/views/MainWindow.h"

#include "app/views/AppPalette.h"
#include "app/views/ElidedLabel.h"
#include "app/views/FlowCodeView.h"
#include "app/views/IFlowCodeViewModel.h"
#include "app/views/InspectorView.h"
#include "app/views/MainWindowCanvasInput.h"
#include "app/views/MainWindowInteractions.h"
#include "app/views/NodeCanvas.h"
#include "app/views/PaletteView.h"
#include "app/views/PathDataParser.h"
#include "app/views/StyleSheet.h"
#include "app/shell/FlowDocumentEditor.h"
#include "app/shell/ProjectExplorerViewModel.h"
#include "mvvm/Detached.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QEvent>
#include <QGridLayout>
#include <QHeaderView>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QWindow>

#include <cmath>
#include <memory>
#include <utility>

namespace quorb::views {
namespace {

// fromRgba keeps the alpha byte, which the QColor constructor taking a QRgb drops and sets to
// opaque.
QColor Rgba(QRgb rgba) { return QColor::fromRgba(rgba); }
// HexArgb puts alpha first, the eight-digit order Qt style sheets read: opaque red 0xFFFF0000
// becomes "#ffff0000".
QString Css(QRgb rgba) { return Rgba(rgba).name(QColor::HexArgb); }

// A caption button's glyph: one path of a 16 × 16 drawing, stroked 1.25 in the button's text colour, scaled
// uniformly into its box.
class GlyphButton final : public QPushButton {
public:
  // The path is parsed once here and kept, so painting only strokes it. `path` has to be drawn in
  // the 16 × 16 space that paintEvent assumes.
  GlyphButton(const QString& name, const char* path, double box, Qt::PenCapStyle cap, Qt::PenJoinStyle join)
      : path_(ParsePathData(path)), box_(box), cap_(cap), join_(join) {
    setAccessibleName(name);
    setObjectName(name);
    setFixedSize(46, MainWindow::kTitleBarHeight);
    // Without a focus policy a click on the button leaves the keyboard focus where it was, so
    // using the caption does not take it from the canvas or a text box.
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::ArrowCursor);
  }

protected:
  void paintEvent(QPaintEvent* event) override {
    // The base class paints the styled background first, including its hover and pressed looks;
    // the glyph goes on top. The button has no text of its own to collide with it.
    QPushButton::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The pen is scaled along with the path. With a box of 12 the scale is 0.75, the 46 px wide
    // button starts the drawing at x = 17, and the 1.25 stroke comes out about 0.94 px thick. The
    // line from 3 to 13 then runs from 19.25 to 26.75.
    const double scale = box_ / 16.0;
    painter.translate((width() - box_) / 2.0, (height() - box_) / 2.0);
    painter.scale(scale, scale);
    QPen pen(palette().color(QPalette::ButtonText), 1.25);
    pen.setCapStyle(cap_);
    pen.setJoinStyle(join_);
    painter.setPen(pen);
    painter.drawPath(path_);
  }

private:
  QPainterPath path_;
  double box_;
  Qt::PenCapStyle cap_;
  Qt::PenJoinStyle join_;
};

// Returns a label without a parent; the layout it is added to takes it. Size and weight go through
// the font, the colour through the label's own style sheet. `weight` is on Qt's numeric scale,
// where 400 is normal and 600 demi-bold. A `spacing` of 0 leaves the font's letter spacing as it
// is, and a positive one adds that many pixels between letters.
QLabel* Caption(const QString& text, int pixelSize, int weight, QRgb colour, double spacing = 0) {
  auto* label = new QLabel(text);
  QFont font = label->font();
  font.setPixelSize(pixelSize);
  font.setWeight(static_cast<QFont::Weight>(weight));
  if (spacing > 0) font.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
  label->setFont(font);
  label->setStyleSheet(QStringLiteral("color: %1;").arg(Css(colour)));
  return label;
}

// A run status line: the text's first line, elided, the whole text in the tooltip; a failure's status holds
// several lines (the error, then the tail of the command's standard error) and must not grow the bar it sits in.
ElidedLabel* StatusLine(int pixelSize, Qt::Alignment alignment) {
  auto* label = new ElidedLabel;
  QFont font = label->font();
  font.setPixelSize(pixelSize);
  label->setFont(font);
  label->setStyleSheet(QStringLiteral("color: %1;").arg(Css(kQuorbMutedTextColor)));
  label->setAlignment(alignment);
  return label;
}

// The button has no parent until a layout or tab bar takes it. Its look comes from the style
// classes, which the window's style sheet selects on.
QPushButton* Button(const QString& text, const QStringList& classes, const QString& tip = {}) {
  auto* button = new QPushButton(text);
  SetStyleClasses(*button, classes);
  if (!tip.isEmpty()) button->setToolTip(tip);
  return button;
}

QWidget* Divider() {
  auto* divider = new QFrame;
  divider->setObjectName(QStringLiteral("ToolbarDivider"));
  divider->setFixedWidth(1);
  divider->setStyleSheet(QStringLiteral("background: %1; margin: 2px 3px;").arg(Css(kQuorbBorderColor)));
  divider->setFixedWidth(7);
  return divider;
}

// A row icon: the outline `path` scaled uniformly into a `box` inside a 16 px square, no fill.
QIcon OutlineIcon(const char* path, QSizeF box, QRgb colour, double thickness) {
  const QPainterPath shape = ParsePathData(path);
  QPixmap pixmap(32, 32);
  // At a device pixel ratio of 2 the 32 × 32 pixmap counts as 16 × 16 units, so the arithmetic
  // below is in icon units and the icon stays sharp on a high-density screen.
  pixmap.setDevicePixelRatio(2);
  // A new pixmap holds undefined pixels, so it has to be cleared before anything is drawn.
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF bounds = shape.boundingRect();
  // The smaller ratio makes the shape fit in both directions without distortion. The house outline
  // is 8 × 9 units; in an 11 × 11 box the ratios are 1.375 and 1.22, so 1.22 wins and the house is
  // drawn about 9.8 wide and 11 high. The path must have extent in both directions, as its width
  // and height are divisors here.
  const double scale = std::min(box.width() / bounds.width(), box.height() / bounds.height());
  painter.translate((16 - bounds.width() * scale) / 2, (16 - bounds.height() * scale) / 2);
  painter.scale(scale, scale);
  // Painter transforms apply to the path in reverse order: this one moves its bounds to the origin
  // first, then it is scaled, then centred. Without it a path that starts at (2, 1) would sit off
  // centre.
  painter.translate(-bounds.topLeft());
  // The painter scales the pen too, so the width is divided by the scale beforehand: 1.5 at a
  // scale of 1.22 is set as about 1.23 and shows as 1.5.
  painter.setPen(QPen(Rgba(colour), thickness / scale));
  painter.drawPath(shape);
  return QIcon(pixmap);
}

}  // namespace

// What the run panel reads of the shell.
class MainWindow::ShellRunPanel final : public IRunPanelShell {
public:
  // Keeps a reference only, so the shell has to outlive this adapter. SetDataContext detaches the
  // run panel and drops the adapter before it takes another shell.
  explicit ShellRunPanel(ShellViewModel& shell) : shell_(shell) {}
  bool IsRunPanelOpen() const override { return shell_.IsRunPanelOpen(); }
  double RunPanelHeight() const override { return shell_.RunPanelHeight(); }
  void SetRunPanelHeight(double height) override { shell_.SetRunPanelHeight(height); }
  ICommand& ToggleRunPanelCommand() override { return shell_.ToggleRunPanelCommand(); }
  // Merges two property subscriptions into one handle. `onChange` is copied into both, so a change
  // of either property calls it. The two handles sit in a shared pair, which keeps the disposing
  // lambda copyable while its copies still act on the same subscriptions.
  Disposable WhenRunPanelChanged(std::function<void()> onChange) override {
    auto open = shell_.WhenChanged(QStringLiteral("IsRunPanelOpen"), onChange);
    auto height = shell_.WhenChanged(QStringLiteral("RunPanelHeight"), onChange);
    auto both = std::make_shared<std::pair<Disposable, Disposable>>(std::move(open), std::move(height));
    return Disposable([both] { both->first.Dispose(); both->second.Dispose(); });
  }

private:
  ShellViewModel& shell_;
};

// The build steps run top to bottom because each appends to `root`. The canvas input needs the
// canvas, and the edit connections need both the menu actions and the canvas input, so these
// follow the builders. The window starts without a shell; SetDataContext supplies one later.
MainWindow::MainWindow(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("MainWindow"));
  interactions_ = std::make_unique<MainWindowInteractions>(*this);
  // With the system frame gone, moving, resizing and maximising by mouse are up to this class: see
  // eventFilter and the caption buttons.
  setWindowFlag(Qt::FramelessWindowHint);
  setWindowTitle(QStringLiteral("Quorb"));
  setWindowIcon(QIcon(QStringLiteral(":/Assets/quorb.png")));
  resize(1200, 800);
  setMinimumSize(900, 600);
  // A QWidget subclass does not paint a style sheet background by itself; this attribute makes Qt
  // draw the #MainWindow rule below.
  setAttribute(Qt::WA_StyledBackground);
  setStyleSheet(MainWindowStyleSheet() +
                QStringLiteral("#MainWindow { background: %1; color: %2; }").arg(Css(kQuorbBackgroundColor), Css(kQuorbTextColor)));
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);
  BuildTitleBar(*root);
  BuildTabRow(*root);
  BuildEditorArea(*root);
  BuildKeyBindings();
  canvasInput_ = std::make_unique<MainWindowCanvasInput>(*canvas_);
  // Looks the action up by the object name given in BuildTitleBar. Cut, Copy and Paste are
  // connected once here because the canvas input is told of a new editor itself; the other edit
  // actions are bound per editor in RebindEditor.
  const auto edit = [this](const char* name) { return menuBar_->findChild<QAction*>(QString::fromLatin1(name)); };
  connect(edit("Cut"), &QAction::triggered, canvasInput_.get(), &MainWindowCanvasInput::OnCutClick);
  connect(edit("Copy"), &QAction::triggered, canvasInput_.get(), &MainWindowCanvasInput::OnCopyClick);
  connect(edit("Paste"), &QAction::triggered, canvasInput_.get(), &MainWindowCanvasInput::OnPasteClick);
  // Installed on the application because a press lands on whichever child is under the pointer,
  // and both the resize border and the title bar have to see it before that child does.
  qApp->installEventFilter(this);
  // These four put the widgets in their state without a shell: canvas mode, no pause buttons, the
  // explorer's hint instead of the tree, and 100% zoom.
  RefreshMode();
  RefreshPaused();
  RefreshExplorer();
  RefreshZoom();
}

MainWindow::~MainWindow() {
  // The filter goes first so that no event reaches a half-destroyed window. Unbinding then happens
  // while the child widgets still exist: members such as the code adapter die before the children
  // do, and the views must have let go of them by then.
  qApp->removeEventFilter(this);
  SetDataContext(nullptr);
}

void MainWindow::BuildTitleBar(QVBoxLayout& root) {
  titleBar_ = new QFrame;
  titleBar_->setObjectName(QStringLiteral("CustomTitleBar"));
  titleBar_->setFixedHeight(kTitleBarHeight);
  titleBar_->setStyleSheet(QStringLiteral("#CustomTitleBar { background: #090C13; border-bottom: 1px solid %1; }")
                               .arg(Css(kQuorbBorderColor)));
  titleBar_->installEventFilter(this);
  auto* row = new QHBoxLayout(titleBar_);
  row->setContentsMargins(10, 0, 0, 0);
  row->setSpacing(0);

  auto* brand = new QHBoxLayout;
  brand->setSpacing(7);
  brand->setContentsMargins(0, 0, 8, 0);
  auto* icon = new QLabel;
  icon->setObjectName(QStringLiteral("TitleBarAppIcon"));
  icon->setAccessibleName(QStringLiteral("Quorb app icon"));
  icon->setFixedSize(20, 20);
  icon->setPixmap(QPixmap(QStringLiteral(":/Assets/quorb.png")).scaled(20, 20, Qt::KeepAspectRatio, Qt::SmoothTransformation));
  brand->addWidget(icon, 0, Qt::AlignVCenter);
  brand->addWidget(Caption(QStringLiteral("Quorb"), 11, 600, kQuorbTextColor), 0, Qt::AlignVCenter);
  row->addLayout(brand);

  menuBar_ = new QMenuBar;
  // On platforms with a global menu bar Qt would otherwise move the menus out of the window,
  // leaving the title bar without them.
  menuBar_->setNativeMenuBar(false);
  fileMenu_ = menuBar_->addMenu(QStringLiteral("&File"));
  editMenu_ = menuBar_->addMenu(QStringLiteral("&Edit"));
  settingsMenu_ = menuBar_->addMenu(QStringLiteral("&Settings"));
  flowMenu_ = menuBar_->addMenu(QStringLiteral("&Flow"));
  helpMenu_ = menuBar_->addMenu(QStringLiteral("&Help"));
  // Shortcut texts are shown beside the items only; the window's own bindings and the canvas do the work.
  const auto item = [](QMenu* menu, const QString& text, const QString& shortcut) {
    // Qt draws what follows a tab in the menu's shortcut column without registering it: "&Save"
    // and "Ctrl+S" become "&Save\tCtrl+S". Setting a real shortcut on the action would make the
    // key ambiguous with the QShortcut of BuildKeyBindings, and Qt then triggers neither.
    return menu->addAction(shortcut.isEmpty() ? text : text + '\t' + shortcut);
  };
  // The object names are lookup keys. The constructor, SetDataContext and RebindEditor find the
  // actions by them and dereference the result unchecked, so a name changed here has to change
  // there too.
  item(fileMenu_, QStringLiteral("&New Flow"), QStringLiteral("Ctrl+N"))->setObjectName(QStringLiteral("New"));
  item(fileMenu_, QStringLiteral("&Open Flow…"), QStringLiteral("Ctrl+O"))->setObjectName(QStringLiteral("Open"));
  fileMenu_->addSeparator();
  item(fileMenu_, QStringLiteral("New &Project…"), QStringLiteral("Ctrl+Shift+N"))->setObjectName(QStringLiteral("NewProject"));
  item(fileMenu_, QStringLiteral("Open Pro&ject…"), QStringLiteral("Ctrl+Shift+O"))->setObjectName(QStringLiteral("OpenProject"));
  fileMenu_->addSeparator();
  item(fileMenu_, QStringLiteral("&Save"), QStringLiteral("Ctrl+S"))->setObjectName(QStringLiteral("Save"));
  item(fileMenu_, QStringLiteral("Save &As…"), QStringLiteral("Ctrl+Shift+S"))->setObjectName(QStringLiteral("SaveAs"));
  item(editMenu_, QStringLiteral("&Undo"), QStringLiteral("Ctrl+Z"))->setObjectName(QStringLiteral("Undo"));
  item(editMenu_, QStringLiteral("&Redo"), QStringLiteral("Ctrl+Y"))->setObjectName(QStringLiteral("Redo"));
  editMenu_->addSeparator();
  item(editMenu_, QStringLiteral("Cu&t"), QStringLiteral("Ctrl+X"))->setObjectName(QStringLiteral("Cut"));
  item(editMenu_, QStringLiteral("&Copy"), QStringLiteral("Ctrl+C"))->setObjectName(QStringLiteral("Copy"));
  item(editMenu_, QStringLiteral("&Paste"), QStringLiteral("Ctrl+V"))->setObjectName(QStringLiteral("Paste"));
  editMenu_->addSeparator();
  item(editMenu_, QStringLiteral("&Delete"), QStringLiteral("Delete"))->setObjectName(QStringLiteral("Delete"));
  item(editMenu_, QStringLiteral("Select &All"), QStringLiteral("Ctrl+A"))->setObjectName(QStringLiteral("SelectAll"));
  item(settingsMenu_, QStringLiteral("&Secrets…"), {})->setObjectName(QStringLiteral("Secrets"));
  item(flowMenu_, QStringLiteral("&Variables…"), {})->setObjectName(QStringLiteral("Variables"));
  restartToUpdate_ = item(helpMenu_, QStringLiteral("Restart to Update"), {});
  restartToUpdate_->setObjectName(QStringLiteral("RestartToUpdate"));
  // Stays hidden until the shell reports an update; SetDataContext and OnShellChanged switch it.
  restartToUpdate_->setVisible(false);
  // The stretch gives the menu bar all the free width, so most of the title bar a user can drag is
  // the bar's empty part. IsInteractiveTitleBarSource therefore tells its items from its empty
  // area.
  row->addWidget(menuBar_, 1);

  auto* caption = new QHBoxLayout;
  caption->setSpacing(0);
  auto* minimize = new GlyphButton(QStringLiteral("Minimize"), "M 3,8 L 13,8", 12, Qt::SquareCap, Qt::MiterJoin);
  auto* maximize = new GlyphButton(QStringLiteral("Maximize or restore"), "M 3.5,3.5 L 12.5,3.5 12.5,12.5 3.5,12.5 Z", 11,
                                     Qt::FlatCap, Qt::MiterJoin);
  auto* close = new GlyphButton(QStringLiteral("Close"), "M 3.5,3.5 L 12.5,12.5 M 12.5,3.5 L 3.5,12.5", 11, Qt::SquareCap,
                                  Qt::MiterJoin);
  // All three share one style class; the close button gets a second one so that the style sheet
  // can treat it apart.
  for (QPushButton* button : {minimize, maximize, close}) {
    SetStyleClasses(*button, button == close ? QStringList{"title-button", "close"} : QStringList{"title-button"});
    caption->addWidget(button);
    captionButtons_.push_back(button);
  }
  connect(minimize, &QPushButton::clicked, this, &MainWindow::OnMinimizeClick);
  connect(maximize, &QPushButton::clicked, this, &MainWindow::OnMaximizeClick);
  connect(close, &QPushButton::clicked, this, &MainWindow::OnCloseClick);
  row->addLayout(caption);
  root.addWidget(titleBar_);
}

void MainWindow::BuildTabRow(QVBoxLayout& root) {
  auto* tabRow = new QFrame;
  tabRow->setObjectName(QStringLiteral("DocumentTabRow"));
  tabRow->setFixedHeight(34);
  tabRow->setStyleSheet(QStringLiteral("#DocumentTabRow { background: #0A0D14; }"));
  auto* row = new QHBoxLayout(tabRow);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  tabs_ = new QTabBar;
  tabs_->setObjectName(QStringLiteral("DocumentTabs"));
  tabs_->setDrawBase(false);
  tabs_->setExpanding(false);
  // Headers are shown in full; when they need more room than the row has, the bar scrolls instead
  // of shortening them.
  tabs_->setElideMode(Qt::ElideNone);
  tabs_->setUsesScrollButtons(true);
  QFont tabFont = tabs_->font();
  tabFont.setPixelSize(11);
  tabFont.setWeight(QFont::Medium);
  tabs_->setFont(tabFont);
  row->addWidget(tabs_, 1);
  newFlowButton_ = Button(QStringLiteral("+"), {"ghost"}, QStringLiteral("New flow (Ctrl+N)"));
  newFlowButton_->setAccessibleName(QStringLiteral("New flow"));
  newFlowButton_->setFixedWidth(32);
  newFlowButton_->setStyleSheet(QStringLiteral("padding: 0px;"));
  row->addWidget(newFlowButton_);
  row->setContentsMargins(0, 2, 4, 2);
  // Tab index and document index are the same number, which RefreshTabs maintains. Changes made by
  // RefreshTabs itself are skipped, as they mirror the shell rather than a user's choice. The bar
  // reports -1 once its last tab is gone, and the upper check covers a bar that is longer than the
  // list for a moment.
  connect(tabs_, &QTabBar::currentChanged, this, [this](int index) {
    if (refreshingTabs_ || !shell_ || index < 0 || static_cast<std::size_t>(index) >= shell_->Documents().Count()) return;
    shell_->SetActiveDocument(shell_->Documents().At(static_cast<std::size_t>(index)));
  });
  root.addWidget(tabRow);
}

void MainWindow::BuildEditorArea(QVBoxLayout& root) {
  auto* area = new QWidget;
  area->setObjectName(QStringLiteral("EditorArea"));
  auto* column = new QVBoxLayout(area);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(BuildToolbar());

  workGrid_ = new QWidget;
  auto* grid = new QGridLayout(workGrid_);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setSpacing(0);
  QWidget* side = BuildSidePanel();
  inspector_ = new InspectorView;
  side->setFixedWidth(220);
  canvas_ = new NodeCanvas;
  sourceView_ = new FlowCodeView;
  grid->addWidget(side, 0, 0);
  grid->addWidget(canvas_, 0, 1);
  grid->addWidget(inspector_, 0, 2);
  // The source view lies over the cells of the side panel, the canvas and the inspector. That
  // works because RefreshMode shows either those three or the source view.
  grid->addWidget(sourceView_, 0, 0, 1, 3);
  // The side panel and the inspector keep their widths; the canvas column takes whatever the
  // window gains or loses.
  grid->setColumnStretch(1, 1);
  column->addWidget(workGrid_, 1);

  runPanel_ = new RunPanelView;
  column->addWidget(runPanel_);
  column->addWidget(BuildStatusBar());
  root.addWidget(area, 1);
}

QWidget* MainWindow::BuildToolbar() {
  toolbar_ = new QFrame;
  toolbar_->setObjectName(QStringLiteral("Toolbar"));
  toolbar_->setFixedHeight(42);
  toolbar_->setStyleSheet(QStringLiteral("#Toolbar { background: #0B0E15; border-bottom: 1px solid %1; }").arg(Css(kQuorbBorderColor)));
  auto* row = new QHBoxLayout(toolbar_);
  row->setContentsMargins(10, 6, 10, 6);
  row->setSpacing(0);

  runGroup_ = new QWidget;
  auto* run = new QHBoxLayout(runGroup_);
  run->setContentsMargins(0, 0, 0, 0);
  run->setSpacing(7);
  // Adding through this lambda also puts the button in toolbarButtons_, which is how ToolbarButton
  // finds it and how RebindEditor disables it when the editor changes. A button added straight to
  // the layout would miss both.
  const auto add = [&](QPushButton* button) {
    toolbarButtons_.push_back(button);
    run->addWidget(button);
    return button;
  };
  add(Button(QStringLiteral("▷  Run"), {"primary", "compact"}))->setMinimumWidth(68);
  add(Button(QStringLiteral("Cancel"), {"ghost", "compact"}));
  add(Button(QStringLiteral("▤  Log"), {"ghost", "compact"}, QStringLiteral("Show or hide the run log")));
  run->addWidget(Divider());
  add(Button(QStringLiteral("▱  Delete Selected"), {"ghost", "compact"}, QStringLiteral("Delete selected nodes (Delete)")));
  // Kept as a member, unlike the divider above, because RefreshPaused hides it together with the
  // three pause buttons.
  pausedDivider_ = Divider();
  run->addWidget(pausedDivider_);
  add(Button(QStringLiteral("▶  Continue"), {"compact"}));
  add(Button(QStringLiteral("⤼  Step"), {"compact"}));
  add(Button(QStringLiteral("■  Abort"), {"compact"}));
  toolbarStatus_ = StatusLine(12, Qt::AlignLeft | Qt::AlignVCenter);
  toolbarStatus_->setContentsMargins(6, 0, 0, 0);
  // The status takes the rest of the row; it shrinks (elided) before any button does.
  run->addWidget(toolbarStatus_, 1, Qt::AlignVCenter);
  row->addWidget(runGroup_, 1);
  // Takes the row in code mode, when the run group is hidden, so the mode group keeps its size at the right.
  row->addStretch(0);

  auto* modeGroup = new QWidget;
  modeGroup->setObjectName(QStringLiteral("ModeGroup"));
  // A fixed horizontal policy holds the group at its size hint, so a long run status cannot
  // squeeze the mode buttons.
  modeGroup->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  auto* mode = new QHBoxLayout(modeGroup);
  mode->setContentsMargins(0, 0, 0, 0);
  mode->setSpacing(7);
  revertButton_ = Button(QStringLiteral("Revert"), {"ghost", "compact"},
                         QStringLiteral("Discard the source edits and re-show the live graph"));
  mode->addWidget(revertButton_, 0, Qt::AlignVCenter);
  auto* switcher = new QFrame;
  switcher->setObjectName(QStringLiteral("ModeSwitch"));
  switcher->setStyleSheet(QStringLiteral("#ModeSwitch { background: #10141D; border: 1px solid %1; border-radius: 4px; }")
                              .arg(Css(kQuorbBorderColor)));
  auto* tabs = new QHBoxLayout(switcher);
  tabs->setContentsMargins(1, 1, 1, 1);
  tabs->setSpacing(1);
  // Canvas starts as the active tab, matching the window's state without a document; RefreshMode
  // moves the mark later.
  canvasButton_ = Button(QStringLiteral("Canvas"), {"mode-tab", "active"});
  codeButton_ = Button(QStringLiteral("Code"), {"mode-tab"}, QStringLiteral("View and edit this flow's source"));
  tabs->addWidget(canvasButton_);
  tabs->addWidget(codeButton_);
  mode->addWidget(switcher, 0, Qt::AlignVCenter);
  row->addWidget(modeGroup);
  return toolbar_;
}

QPushButton& MainWindow::ToolbarButton(const QString& text) const {
  // The text is the key and must match exactly, glyph and double space included: "▷  Run" is
  // found, "Run" is not. Changing a label in BuildToolbar means changing its lookups too, or they
  // end in the exception below.
  for (QPushButton* button : toolbarButtons_) {
    if (button->text() == text) return *button;
  }
  throw std::out_of_range("no toolbar button " + text.toStdString());
}

QWidget* MainWindow::BuildSidePanel() {
  sidePanel_ = new QFrame;
  sidePanel_->setObjectName(QStringLiteral("PalettePanel"));
  sidePanel_->setStyleSheet(QStringLiteral("#PalettePanel { background: %1; border-right: 1px solid %2; }")
                                .arg(Css(kQuorbSurfaceColor), Css(kQuorbBorderColor)));
  auto* layout = new QVBoxLayout(sidePanel_);
  // The right margin of 1 leaves the panel's own border line visible beside the tabs.
  layout->setContentsMargins(0, 0, 1, 0);
  sideTabs_ = new QTabWidget;
  SetStyleClasses(*sideTabs_, {"sidebar-tabs"});
  layout->addWidget(sideTabs_);

  auto* explorer = new QWidget;
  // The hint and the tree share one grid cell, and RefreshExplorer shows one of the two.
  auto* stack = new QGridLayout(explorer);
  stack->setContentsMargins(0, 0, 0, 0);
  explorerHint_ = Caption(QStringLiteral("Open a project from File → Open Project…"), 10, 400, kQuorbMutedTextColor);
  explorerHint_->setWordWrap(true);
  explorerHint_->setContentsMargins(12, 14, 12, 14);
  explorerHint_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
  projectTree_ = new QTreeWidget;
  SetStyleClasses(*projectTree_, {"project-tree"});
  projectTree_->setHeaderHidden(true);
  projectTree_->setColumnCount(2);
  projectTree_->setTextElideMode(Qt::ElideRight);
  // By default the last column takes the spare width. With that off, the names in column 0 stretch
  // and the badges in column 1 stay as wide as their text.
  projectTree_->header()->setStretchLastSection(false);
  projectTree_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  projectTree_->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
  // Passes a user's choice in the tree on to the explorer. The rows hold no pointer to their
  // items; the item is found again by position, so the tree widget has to mirror the explorer's
  // tree row for row, which RefreshExplorer sees to. `current` is null when no row is current.
  connect(projectTree_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* current) {
    const std::shared_ptr<ProjectExplorerViewModel> explorer = shell_ ? shell_->ProjectExplorer() : nullptr;
    if (!explorer || !current) return;
    // Rows carry their place in the tree: the path of child indexes from the top.
    std::vector<int> path;
    // Climbs from the row to the top and puts each index in front, so the path reads downwards.
    // The third child of the second top-level row gives 2 first, then 1 before it: {1, 2}.
    for (QTreeWidgetItem* row = current; row; row = row->parent()) {
      path.insert(path.begin(), row->parent() ? row->parent()->indexOfChild(row) : projectTree_->indexOfTopLevelItem(row));
    }
    // The rows may lag behind the model for a moment, so indexes are checked before use here and
    // at each level below; one that no longer fits leaves the selection unchanged.
    if (path.empty() || static_cast<std::size_t>(path[0]) >= explorer->Tree().Count()) return;
    ProjectTreeItem item = explorer->Tree().At(static_cast<std::size_t>(path[0]));
    for (std::size_t i = 1; i < path.size() && item; ++i) {
      const auto& children = item->Children();
      item = static_cast<std::size_t>(path[i]) < children.size() ? children[static_cast<std::size_t>(path[i])] : nullptr;
    }
    if (item) explorer->SetSelectedItem(item);
  });
  stack->addWidget(explorerHint_, 0, 0);
  stack->addWidget(projectTree_, 0, 0);
  sideTabs_->addTab(explorer, QStringLiteral("EXPLORER"));

  auto* library = new QWidget;
  auto* column = new QVBoxLayout(library);
  column->setContentsMargins(8, 8, 8, 8);
  column->setSpacing(0);
  QLabel* caption = Caption(QStringLiteral("NODE LIBRARY"), 9, 600, kQuorbMutedTextColor, 1.2);
  caption->setContentsMargins(4, 2, 0, 7);
  column->addWidget(caption);
  addContractButton_ = Button(QStringLiteral("+  Add Flow Contract"), {"compact"},
                              QStringLiteral("Add the single paired Flow Input + Flow Result boundary."));
  addContractButton_->setAccessibleName(QStringLiteral("Add flow contract"));
  column->addWidget(addContractButton_);
  column->addSpacing(6);
  addScopeButton_ = Button(QStringLiteral("+  Add Scope"), {"compact"},
                           QStringLiteral("Add a pre-paired process.start + process.kill scope (one minted scope id, not auto-connected)."));
  addScopeButton_->setAccessibleName(QStringLiteral("Add scope"));
  column->addWidget(addScopeButton_);
  column->addSpacing(6);
  searchBox_ = new QLineEdit;
  searchBox_->setPlaceholderText(QStringLiteral("Search nodes…"));
  column->addWidget(searchBox_);
  column->addSpacing(3);
  auto* cards = new QScrollArea;
  SetStyleClasses(*cards, {"palette-scroll"});
  cards->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The palette follows the width of the scroll area. With the horizontal bar switched off,
  // anything wider could not be reached.
  cards->setWidgetResizable(true);
  // The palette view takes the search box by reference, so the box has to be created first.
  paletteView_ = new PaletteView(*searchBox_);
  cards->setWidget(paletteView_);
  column->addWidget(cards, 1);
  sideTabs_->addTab(library, QStringLiteral("LIBRARY"));
  return sidePanel_;
}

QWidget* MainWindow::BuildStatusBar() {
  statusBar_ = new QFrame;
  statusBar_->setObjectName(QStringLiteral("StatusBar"));
  statusBar_->setFixedHeight(26);
  statusBar_->setStyleSheet(QStringLiteral("#StatusBar { background: #090C12; border-top: 1px solid %1; }").arg(Css(kQuorbBorderColor)));
  auto* row = new QHBoxLayout(statusBar_);
  row->setContentsMargins(10, 0, 10, 0);
  row->setSpacing(7);
  auto* dot = new QLabel;
  dot->setObjectName(QStringLiteral("ReadyDot"));
  dot->setFixedSize(7, 7);
  dot->setStyleSheet(QStringLiteral("background: #35C66B; border-radius: 3px;"));
  row->addWidget(dot, 0, Qt::AlignVCenter);
  statusReady_ = Caption(QStringLiteral("Ready"), 10, 400, kQuorbMutedTextColor);
  row->addWidget(statusReady_, 0, Qt::AlignVCenter);
  statusRun_ = StatusLine(10, Qt::AlignCenter);
  // The run status takes the middle of the bar by its stretch, which pushes the zoom to the right
  // end.
  row->addWidget(statusRun_, 1);
  statusZoom_ = Caption(ZoomText(1.0), 10, 400, kQuorbMutedTextColor);
  row->addWidget(statusZoom_, 0, Qt::AlignVCenter);
  return statusBar_;
}

void MainWindow::BuildKeyBindings() {
  // The order matters: the switch below goes by position, so a new gesture needs its own case at
  // the same index. The last one, Ctrl+W, is handled by the default branch.
  const char* gestures[] = {"Ctrl+N", "Ctrl+Shift+N", "Ctrl+O", "Ctrl+S", "Ctrl+Shift+S", "Ctrl+Shift+O", "Ctrl+W"};
  for (const char* gesture : gestures) {
    auto* shortcut = new QShortcut(QKeySequence(QString::fromLatin1(gesture)), this);
    // The keys work whichever child has the focus, as long as this window is the active one.
    shortcut->setContext(Qt::WindowShortcut);
    shortcut->setObjectName(QString::fromLatin1(gesture));
    shortcuts_.push_back(shortcut);
    // The index is taken after the push, so size() - 1 is this shortcut's own place: the first
    // one, Ctrl+N, captures 0.
    connect(shortcut, &QShortcut::activated, this, [this, index = shortcuts_.size() - 1] {
      if (!shell_) return;
      switch (index) {
        case 0: shell_->NewCommand().Execute(); break;
        case 1: shell_->NewProjectCommand().Execute(); break;
        case 2: shell_->OpenCommand().Execute(); break;
        case 3: shell_->SaveCommand().Execute(); break;
        case 4: shell_->SaveAsCommand().Execute(); break;
        case 5: shell_->OpenProjectCommand().Execute(); break;
        // The close command takes the document to close as its parameter; here it is the active
        // one, while a tab's close button passes the document of its own tab.
        default: shell_->CloseTabCommand().Execute(shell_->ActiveDocument()); break;
      }
    });
  }
}

QString MainWindow::ZoomText(double zoom) {
  // The culture's percent format with no decimals, the way a whole-number percentage is usually written.
  const QLocale locale;
  // Rounds to the nearest whole percent, halves away from zero: 0.666 becomes 67. Digits, grouping
  // and the percent sign come from the default locale, so the text can differ from one system to
  // another.
  return locale.toString(static_cast<qlonglong>(std::llround(zoom * 100))) + locale.percent();
}

// ---- binding ----

void MainWindow::Bind(QAbstractButton& button, ICommand& command, std::function<std::any()> parameter, bool perEditor) {
  // Editor bindings are dropped when the active editor changes, shell bindings when the shell
  // does. A command filed under the wrong owner would stay connected after that owner is gone.
  auto& bindings = perEditor ? editorBindings_ : shellBindings_;
  auto& clicks = perEditor ? editorClicks_ : shellClicks_;
  // The subscription belongs to the command and may still fire when the button is gone; the weak
  // pointer then turns the update into nothing.
  QPointer<QAbstractButton> weak(&button);
  bindings.push_back(Disposable(command.CanExecuteChanges().Subscribe([weak](const bool& can) {
    if (weak) weak->setEnabled(can);
  })));
  // The command is captured by reference, so it has to live until this connection is cut, which
  // SetDataContext does for shell commands and RebindEditor for editor commands.
  clicks.push_back(connect(&button, &QAbstractButton::clicked, this, [&command, parameter = std::move(parameter)] {
    // CanExecute is asked again at the click, in case the enabled state lags behind. `parameter`
    // is called now rather than at binding, so it yields the value current at the click; without
    // one the command gets an empty any.
    if (command.CanExecute()) command.ExecuteWith(parameter ? parameter() : std::any());
  }));
}

void MainWindow::Bind(QAction& action, ICommand& command, bool perEditor) {
  auto& bindings = perEditor ? editorBindings_ : shellBindings_;
  auto& clicks = perEditor ? editorClicks_ : shellClicks_;
  // The same scheme as for buttons, for menu actions, which take no parameter. Two widgets may
  // share a command, as the New item and the + button do; each follows it through its own
  // subscription.
  QPointer<QAction> weak(&action);
  bindings.push_back(Disposable(command.CanExecuteChanges().Subscribe([weak](const bool& can) {
    if (weak) weak->setEnabled(can);
  })));
  clicks.push_back(connect(&action, &QAction::triggered, this, [&command] {
    if (command.CanExecute()) command.ExecuteWith(std::any());
  }));
}

// Takes everything off the old shell before the new one is stored, so that no signal of the old
// shell arrives during the switch. Null is valid and leaves the window unbound; the destructor
// uses that. The refreshes at the end run in both cases, so the widgets also empty themselves.
void MainWindow::SetDataContext(ShellViewModel* shell) {
  for (const auto& link : shellLinks_) disconnect(link);
  for (const auto& link : shellClicks_) disconnect(link);
  shellLinks_.clear();
  shellClicks_.clear();
  shellBindings_.clear();
  // The run panel holds a plain pointer to the adapter, so it must let go before the adapter is
  // destroyed in the next statement.
  runPanel_->SetShell(nullptr);
  runPanelShell_.reset();
  shell_ = shell;
  inspector_->SetShell(shell);
  if (shell) {
    shellLinks_.push_back(connect(shell, &ObservableObject::PropertyChanged, this, &MainWindow::OnShellChanged));
    shellLinks_.push_back(connect(&shell->Documents(), &ListModelBase::CountChanged, this, &MainWindow::RefreshTabs));
    shellLinks_.push_back(connect(&shell->Documents(), &QAbstractItemModel::modelReset, this, &MainWindow::RefreshTabs));
    const auto action = [this](const char* name) { return menuBar_->findChild<QAction*>(QString::fromLatin1(name)); };
    Bind(*action("New"), shell->NewCommand(), false);
    Bind(*action("Open"), shell->OpenCommand(), false);
    Bind(*action("NewProject"), shell->NewProjectCommand(), false);
    Bind(*action("OpenProject"), shell->OpenProjectCommand(), false);
    Bind(*action("Save"), shell->SaveCommand(), false);
    Bind(*action("SaveAs"), shell->SaveAsCommand(), false);
    Bind(*action("Secrets"), shell->OpenSettingsCommand(), false);
    Bind(*action("Variables"), shell->OpenProjectConfigCommand(), false);
    Bind(*restartToUpdate_, shell->ApplyUpdateCommand(), false);
    Bind(*newFlowButton_, shell->NewCommand(), {}, false);
    // The log button belongs to the shell, not to an editor, so it stays usable with no flow open.
    // RebindEditor leaves it out when it disables the toolbar for the same reason.
    Bind(ToolbarButton(QStringLiteral("▤  Log")), shell->ToggleRunPanelCommand(), {}, false);
    Bind(*revertButton_, shell->RevertCodeCommand(), {}, false);
    Bind(*canvasButton_, shell->ShowCanvasCommand(), {}, false);
    Bind(*codeButton_, shell->ShowCodeCommand(), {}, false);
    if (const auto& explorer = shell->ProjectExplorer()) {
      shellLinks_.push_back(connect(explorer.get(), &ObservableObject::PropertyChanged, this, [this](const QString& name) {
        // A selection is skipped because it starts in the tree: rebuilding then would delete the
        // very row whose change is still being handled.
        if (name != QLatin1String("SelectedItem")) RefreshExplorer();
      }));
      shellLinks_.push_back(connect(&explorer->Tree(), &QAbstractItemModel::modelReset, this, &MainWindow::RefreshExplorer));
      shellLinks_.push_back(connect(&explorer->Tree(), &ListModelBase::CountChanged, this, &MainWindow::RefreshExplorer));
    }
    runPanelShell_ = std::make_unique<ShellRunPanel>(*shell);
    runPanel_->SetShell(runPanelShell_.get());
  }
  interactions_->BindShell(shell);
  canvasInput_->BindShell(shell);
  RefreshTabs();
  RebindDocument();
  RebindEditor();
  // RebindEditor returns early when the editor is the same as before, so the interactions are
  // given the current one here in either case.
  interactions_->BindEditor(editor_);
  RefreshTitle();
  RefreshExplorer();
  restartToUpdate_->setVisible(shell_ && shell_->UpdateAvailable());
}

void MainWindow::OnShellChanged(const QString& name) {
  if (name == QLatin1String("Title")) RefreshTitle();
  if (name == QLatin1String("ActiveDocument")) {
    RefreshTabs();
    RebindDocument();
  }
  // A change of document also checks the editor, since the two go together; if both names are
  // announced, the second call finds nothing new and returns at once.
  if (name == QLatin1String("Editor") || name == QLatin1String("ActiveDocument")) RebindEditor();
  if (name == QLatin1String("UpdateAvailable")) restartToUpdate_->setVisible(shell_ && shell_->UpdateAvailable());
}

void MainWindow::RebindDocument() {
  for (const auto& link : documentLinks_) disconnect(link);
  documentLinks_.clear();
  document_ = shell_ && shell_->ActiveDocument() ? shell_->ActiveDocument().get() : nullptr;
  // The source view lets go of the adapter before it is destroyed. The adapter wraps the code
  // model of one document, so a new one is made for each document.
  sourceView_->SetDataContext(nullptr);
  codeAdapter_.reset();
  if (document_) {
    codeAdapter_ = std::make_unique<FlowCodeViewModelAdapter<FlowCodeViewModel>>(document_->Code());
    sourceView_->SetDataContext(codeAdapter_.get());
    // Only the active document is watched for its mode. Its header is followed here as well as by
    // the per-document watch in RefreshTabs.
    documentLinks_.push_back(connect(document_.data(), &ObservableObject::PropertyChanged, this, [this](const QString& name) {
      if (name == QLatin1String("IsCodeMode")) RefreshMode();
      if (name == QLatin1String("TabHeader")) RefreshTabs();
    }));
  }
  RefreshMode();
}

void MainWindow::RebindEditor() {
  // An editor of another kind counts as none: the canvas, inspector and run panel are then cleared
  // and the editor buttons are left disabled.
  auto* document = shell_ ? dynamic_cast<FlowDocumentEditor*>(shell_->Editor()) : nullptr;
  editor::GraphEditorViewModel* editor = document ? &document->ViewModel() : nullptr;
  // Having the same editor is enough to stop only if it is not null. With none on both sides the
  // canvas may still hold one, and then the rest has to run to detach it.
  if (editor == editor_ && (editor || !canvas_->Editor())) {
    return;
  }
  for (const auto& link : editorLinks_) disconnect(link);
  for (const auto& link : editorClicks_) disconnect(link);
  editorLinks_.clear();
  editorClicks_.clear();
  editorBindings_.clear();
  editor_ = editor;
  interactions_->BindEditor(editor);
  canvasInput_->BindEditor(editor);
  canvas_->SetEditor(editor);
  runPanel_->SetDataContext(editor ? &editor->RunPanel() : nullptr);
  inspector_->SetEditor(editor);
  const auto disable = [](QAbstractButton* button) { button->setEnabled(false); };
  // Everything tied to an editor starts out disabled, and the bindings below take over the state
  // if there is an editor. Without this the buttons would keep the last state of the old one.
  for (QPushButton* button : toolbarButtons_) {
    if (button->text() != QStringLiteral("▤  Log")) disable(button);
  }
  for (QAbstractButton* button : {addContractButton_, addScopeButton_}) disable(button);
  if (editor) {
    editorLinks_.push_back(connect(editor, &ObservableObject::PropertyChanged, this, &MainWindow::OnEditorChanged));
    Bind(ToolbarButton(QStringLiteral("▷  Run")), editor->RunCommand(), {}, true);
    Bind(ToolbarButton(QStringLiteral("Cancel")), editor->CancelCommand(), {}, true);
    Bind(ToolbarButton(QStringLiteral("▱  Delete Selected")), editor->RemoveSelectedNodesCommand(), {}, true);
    Bind(ToolbarButton(QStringLiteral("▶  Continue")), editor->ContinueCommand(), {}, true);
    Bind(ToolbarButton(QStringLiteral("⤼  Step")), editor->StepCommand(), {}, true);
    Bind(ToolbarButton(QStringLiteral("■  Abort")), editor->AbortCommand(), {}, true);
    Bind(*addContractButton_, editor->AddFlowContractCommand(), {}, true);
    Bind(*addScopeButton_, editor->AddScopeCommand(), {}, true);
    const auto action = [this](const char* name) { return menuBar_->findChild<QAction*>(QString::fromLatin1(name)); };
    Bind(*action("Undo"), editor->UndoCommand(), true);
    Bind(*action("Redo"), editor->RedoCommand(), true);
    Bind(*action("Delete"), editor->RemoveSelectedNodesCommand(), true);
    Bind(*action("SelectAll"), editor->SelectAllCommand(), true);
  }
  // The view is detached first, so it shows no palette when there is no editor or no node
  // definitions have been set.
  paletteView_->SetDataContext(nullptr);
  if (editor && definitions_) {
    // There is one palette per editor, made when that editor is first shown and reused on return
    // to its tab. The key is a raw address, so the entry has to go with the editor: a later editor
    // at the same address would otherwise get a palette that adds nodes through the dead one. That
    // connection is kept out of editorLinks_, because it must survive a switch to another tab.
    auto& palette = palettes_[editor];
    if (!palette) {
      palette = std::make_unique<editor::NodePaletteViewModel>(*definitions_, editor->AddNodeCommand());
      // The palette goes with its editor.
      connect(editor, &QObject::destroyed, this, [this, editor] { palettes_.erase(editor); });
    }
    paletteView_->SetDataContext(palette.get());
  }
  RefreshPaused();
  RefreshZoom();
  RefreshRunStatus();
}

void MainWindow::SetNodeDefinitions(std::shared_ptr<const INodeDefinitionProvider> definitions) {
  definitions_ = std::move(definitions);
  editor::GraphEditorViewModel* editor = editor_;
  // Forgetting the editor makes RebindEditor see a change even though the shell still has the same
  // one; otherwise it would return early and the palette would not be set up.
  editor_ = nullptr;
  canvas_->SetEditor(nullptr);
  if (editor) RebindEditor();
}

void MainWindow::OnEditorChanged(const QString& name) {
  if (name == QLatin1String("ViewportZoom")) {
    RefreshZoom();
  } else if (name == QLatin1String("RunStatus")) {
    // Panning changes ViewportLocation continuously and nothing in this window shows it, so it is
    // left out. Any other name falls through to the pause refresh, which is cheap.
    RefreshRunStatus();
  } else if (name != QLatin1String("ViewportLocation")) {
    RefreshPaused();
  }
}

void MainWindow::RefreshTitle() { setWindowTitle(shell_ ? shell_->Title() : QStringLiteral("Quorb")); }

void MainWindow::RefreshTabs() {
  // Adding, removing and selecting tabs make the bar emit currentChanged. The flag keeps its
  // handler from making some passing tab the shell's active document while the bar is being
  // brought in line.
  refreshingTabs_ = true;
  const std::size_t count = shell_ ? shell_->Documents().Count() : 0;
  while (static_cast<std::size_t>(tabs_->count()) > count) tabs_->removeTab(tabs_->count() - 1);
  for (std::size_t i = 0; i < count; ++i) {
    const auto& document = shell_->Documents().At(i);
    const int index = static_cast<int>(i);
    // Tabs are reused by position and only the surplus is removed from the end. If the first of
    // three documents closes, the third tab goes and the first two take the texts of the remaining
    // documents.
    if (index >= tabs_->count()) {
      tabs_->addTab(QString());
      auto* close = Button(QStringLiteral("✕"), {"ghost", "compact"}, QStringLiteral("Close tab (Ctrl+W)"));
      close->setAccessibleName(QStringLiteral("Close flow tab"));
      close->setStyleSheet(QStringLiteral("padding: 0px 4px; min-width: 0px; font-size: 10px;"));
      tabs_->setTabButton(index, QTabBar::RightSide, close);
      connect(close, &QPushButton::clicked, this, [this, close] {
        if (!shell_) return;
        // The button looks up its tab at the click instead of remembering an index or a document,
        // because a tab can stand for another document by then.
        for (int t = 0; t < tabs_->count(); ++t) {
          if (tabs_->tabButton(t, QTabBar::RightSide) == close && static_cast<std::size_t>(t) < shell_->Documents().Count()) {
            shell_->CloseTabCommand().Execute(shell_->Documents().At(static_cast<std::size_t>(t)));
            return;
          }
        }
      });
    }
    tabs_->setTabText(index, document->TabHeader());
    if (document == shell_->ActiveDocument()) tabs_->setCurrentIndex(index);
  }
  // Headers of every tab follow their documents.
  for (std::size_t i = 0; i < count; ++i) {
    FlowDocumentViewModel* document = shell_->Documents().At(i).get();
    const QString key = QStringLiteral("watch-%1").arg(reinterpret_cast<quintptr>(document));
    // This function runs often, so a document is marked with a dynamic property once it is
    // watched. Without the mark each run would add one more connection, and a single header change
    // would refresh the tabs many times over.
    if (document->property("quorb-tab-watched").toBool()) continue;
    document->setProperty("quorb-tab-watched", true);
    connect(document, &ObservableObject::PropertyChanged, this, [this](const QString& name) {
      if (name == QLatin1String("TabHeader")) RefreshTabs();
    });
  }
  refreshingTabs_ = false;
}

void MainWindow::RefreshMode() {
  // Without a document the window is in canvas mode.
  const bool code = document_ && document_->IsCodeMode();
  canvas_->setVisible(!code);
  sidePanel_->setVisible(!code);
  inspector_->setVisible(!code);
  sourceView_->setVisible(code);
  runGroup_->setVisible(!code);
  revertButton_->setVisible(code);
  SetStyleClass(*canvasButton_, QStringLiteral("active"), !code);
  SetStyleClass(*codeButton_, QStringLiteral("active"), code);
  // The edit commands act on the graph, which is hidden in code mode. The menu and its title are
  // both disabled, so it cannot be opened from the bar.
  editMenu_->setEnabled(!code);
  editMenu_->menuAction()->setEnabled(!code);
}

void MainWindow::RefreshPaused() {
  const bool paused = editor_ && editor_->IsPaused();
  pausedDivider_->setVisible(paused);
  // The labels contain characters outside Latin-1, so they are read as UTF-8; otherwise the text
  // would not match and ToolbarButton would throw.
  for (const char* text : {"▶  Continue", "⤼  Step", "■  Abort"}) ToolbarButton(QString::fromUtf8(text)).setVisible(paused);
}

void MainWindow::RefreshExplorer() {
  const std::shared_ptr<ProjectExplorerViewModel> explorer = shell_ ? shell_->ProjectExplorer() : nullptr;
  const bool open = explorer && explorer->IsOpen();
  explorerHint_->setVisible(!open);
  projectTree_->setVisible(open);
  // Clearing and filling the tree can change the current row, which would be passed to the
  // explorer as if the user had chosen it. Signals stay blocked until the function returns.
  const QSignalBlocker quiet(projectTree_);
  projectTree_->clear();
  // The tree has already been emptied here, so the rows of a closed project do not linger behind
  // the hint.
  if (!open) return;
  // The icons are drawn on the first call that finds an open project, when the application is
  // known to exist, and are shared by all later rebuilds.
  static const QIcon house = OutlineIcon("M2,4 L6,1 L10,4 L10,10 L2,10 Z M5,10 L5,6 L7,6 L7,10", {11, 11},
                                         kQuorbAccentColor, 1.5);
  static const QIcon folder = OutlineIcon("M1,2 L5,2 L6,4 L11,4 L11,10 L1,10 Z", {11, 9}, kQuorbMutedTextColor, 1.4);
  static const QIcon page = OutlineIcon("M2,1 L7,1 L10,4 L10,12 L2,12 Z M7,1 L7,4 L10,4", {9, 11},
                                        kQuorbMutedTextColor, 1.2);
  // Adds a row and then its children, depth first, in the order of the model; the selection
  // handler depends on that order. It is a std::function because a lambda cannot call itself by
  // name while its own type is still being deduced.
  std::function<void(QTreeWidgetItem*, const ProjectTreeItem&)> add = [&](QTreeWidgetItem* parent, const ProjectTreeItem& item) {
    auto* row = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(projectTree_);
    row->setText(0, item->Text());
    QFont font = projectTree_->font();
    switch (item->Kind()) {
      case ProjectTreeItemViewModel::ItemKind::Root:
        row->setIcon(0, house);
        font.setWeight(QFont::DemiBold);
        break;
      case ProjectTreeItemViewModel::ItemKind::Section:
        row->setIcon(0, folder);
        font.setPixelSize(9);
        font.setWeight(QFont::DemiBold);
        font.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
        row->setForeground(0, Rgba(kQuorbMutedTextColor));
        break;
      case ProjectTreeItemViewModel::ItemKind::Artifact:
        row->setIcon(0, page);
        // Only artifact items carry a tooltip and a badge. The tooltip is set on both columns so
        // that it shows over the badge as well.
        if (const auto* artifact = dynamic_cast<const ProjectArtifactItemViewModel*>(item.get())) {
          row->setToolTip(0, artifact->ToolTip());
          row->setToolTip(1, artifact->ToolTip());
          QFont small = projectTree_->font();
          small.setPixelSize(8);
          row->setText(1, artifact->Badge().value_or(QString()));
          row->setFont(1, small);
          row->setForeground(1, Rgba(kQuorbMutedTextColor));
        }
        break;
    }
    row->setFont(0, font);
    for (const ProjectTreeItem& child : item->Children()) add(row, child);
  };
  for (const auto& root : explorer->Tree()) add(nullptr, root);
  // A rebuild loses which rows were open, so all of them are opened again.
  projectTree_->expandAll();
}

void MainWindow::RefreshZoom() { statusZoom_->setText(ZoomText(editor_ ? editor_->ViewportZoom() : 1.0)); }

void MainWindow::RefreshRunStatus() {
  const QString status = editor_ ? editor_->RunStatus() : QString();
  // Both lines get the whole text and shorten it themselves, so each keeps the full status for its
  // tooltip.
  statusRun_->SetFullText(status);
  toolbarStatus_->SetFullText(status);
}

// ---- the frame ----

void MainWindow::OnMinimizeClick() { showMinimized(); }

void MainWindow::OnMaximizeClick() { isMaximized() ? showNormal() : showMaximized(); }

void MainWindow::OnCloseClick() { close(); }

// A close takes two rounds. The first is refused and queues TryClose; if the shell agrees,
// mayClose_ is set and close() is called again, which then goes through here. Without a shell
// there is nobody to ask and the window closes at once.
void MainWindow::closeEvent(QCloseEvent* event) {
  if (mayClose_ || !shell_) {
    QWidget::closeEvent(event);
    return;
  }
  event->ignore();
  // The question is already on its way, so another click on the close button must not ask it a
  // second time.
  if (closing_) return;
  closing_ = true;
  // The protocol asks its questions in modal windows of its own; it starts once this close has been refused,
  // not inside the close.
  QTimer::singleShot(0, this, &MainWindow::TryClose);
}

void MainWindow::TryClose() {
  // Lets go of closing_ when the shell answers, or at the latest when the last step of the protocol holding the
  // answer is gone: a step that failed without answering must not keep the window from ever closing again.
  struct Attempt {
    QPointer<MainWindow> window;
    ~Attempt() {
      if (window) window->closing_ = false;
    }
  };
  // Copies of `decided` share this attempt, and the last copy to go runs its destructor. If an
  // answer was given before, the pointer in it is null and the destructor does nothing.
  auto attempt = std::make_shared<Attempt>();
  attempt->window = this;
  const auto decided = [attempt](bool agreed) {
    // Taking the pointer out makes the first answer the only one that counts; a second call finds
    // null and returns. It is null as well if the window was destroyed while the question was
    // open.
    const QPointer<MainWindow> self = std::exchange(attempt->window, nullptr);
    if (!self) return;
    self->closing_ = false;
    if (!agreed) return;
    self->mayClose_ = true;
    // Posted: the answer may come while a close is still being delivered, which would swallow this one.
    QTimer::singleShot(0, self.data(), [self] {
      if (self) self->close();
    });
  };
  bool asked = false;
  // A failure keeps the window open without a word to the user; the log has it.
  RunGuarded("closing the main window", [&] {
    // The call was queued, so the shell may have been unbound since closeEvent checked it.
    if (!shell_) return;
    shell_->TryCloseAsync(decided);
    asked = true;
  });
  // `asked` stays false if there was no shell or the call did not run to its end; the next close
  // may then try again.
  if (!asked) closing_ = false;
}

void MainWindow::changeEvent(QEvent* event) { QWidget::changeEvent(event); }

Qt::Edges MainWindow::EdgesAt(QPoint global) const {
  // A maximised window has no border to drag, so presses at its rim go to the widgets there.
  if (isMaximized()) return {};
  const QPoint p = mapFromGlobal(global);
  // Edges combine at the corners: a press at (0, 0) gives left and top together, which resizes
  // both ways. In a window 1200 wide, x = 1199 is the last column and counts as the right edge.
  Qt::Edges edges;
  if (p.x() < kResizeBorder) edges |= Qt::LeftEdge;
  if (p.x() >= width() - kResizeBorder) edges |= Qt::RightEdge;
  if (p.y() < kResizeBorder) edges |= Qt::TopEdge;
  if (p.y() >= height() - kResizeBorder) edges |= Qt::BottomEdge;
  return edges;
}

bool MainWindow::IsInteractiveTitleBarSource(const QObject* source, QPointF position) {
  const auto* widget = qobject_cast<const QWidget*>(source);
  // `position` is in the coordinates of `source`. It is mapped to the parent at each step up, so
  // when a menu bar is reached the point is already in that bar's coordinates, as actionAt needs.
  QPoint at = position.toPoint();
  for (; widget; widget = widget->parentWidget()) {
    if (qobject_cast<const QAbstractButton*>(widget) || qobject_cast<const QMenu*>(widget)) return true;
    // The menu bar's items are not widgets of their own: only a press on one of them is the bar's.
    if (const auto* bar = qobject_cast<const QMenuBar*>(widget)) return bar->actionAt(at) != nullptr;
    at = widget->mapToParent(at);
  }
  return false;
}

// Sees events of the whole application. Returning true swallows an event, while the calls to the
// base class let it pass. A press is tried in order as a resize, as something for a control, and
// as the start of a move; titleBarPress_ carries that start over to the moves that follow.
bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (type == QEvent::MouseMove || type == QEvent::MouseButtonRelease) {
    if (!titleBarPress_) return QWidget::eventFilter(watched, event);
    // A press on the bare title bar moves the window once the pointer travels; a click or a double click
    // leaves the pointer to the window.
    const auto* mouse = static_cast<QMouseEvent*>(event);
    // A move without the left button means the release went elsewhere, so the press is forgotten;
    // otherwise a later hover would drag the window.
    if (type == QEvent::MouseButtonRelease || !(mouse->buttons() & Qt::LeftButton)) {
      titleBarPress_.reset();
    } else if ((mouse->globalPosition() - *titleBarPress_).manhattanLength() >= QApplication::startDragDistance()) {
      // Cleared before the move starts, since the system then takes over the pointer and the
      // release may not be delivered here. The distance is the sum of both axes: with a drag
      // distance of 10, a move of 6 across and 4 down is enough.
      titleBarPress_.reset();
      if (windowHandle() && StartSystemMove) StartSystemMove(*windowHandle());
      return true;
    }
    return QWidget::eventFilter(watched, event);
  }
  // Only presses matter; everything else passes untouched and cheaply.
  if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick) {
    return QWidget::eventFilter(watched, event);
  }
  auto* widget = qobject_cast<QWidget*>(watched);
  // Dialogs, menus and other pop-ups are windows of their own, and their presses must not move or
  // resize this one. Objects that are not widgets, such as the native window, pass as well.
  if (!widget || widget->window() != this) return QWidget::eventFilter(watched, event);
  auto* mouse = static_cast<QMouseEvent*>(event);
  if (mouse->button() != Qt::LeftButton) return QWidget::eventFilter(watched, event);
  if (type == QEvent::MouseButtonPress && windowHandle()) {
    // The frame is ours: presses on the outer few pixels resize.
    const Qt::Edges edges = EdgesAt(mouse->globalPosition().toPoint());
    // The resize comes before the title bar test, so the top few pixels resize instead of moving.
    // If the platform declines, the press carries on as an ordinary one.
    if (edges && windowHandle()->startSystemResize(edges)) return true;
  }
  const bool onTitleBar = widget == titleBar_ || titleBar_->isAncestorOf(widget);
  if (!onTitleBar || IsInteractiveTitleBarSource(widget, mouse->position())) {
    return QWidget::eventFilter(watched, event);
  }
  if (type == QEvent::MouseButtonDblClick) {
    // Qt sends a double click in place of the second press. Any remembered press is dropped, so
    // that the pointer's next travel does not drag the window that has just been maximised or
    // restored.
    titleBarPress_.reset();
    OnMaximizeClick();
    return true;
  }
  // Stored in screen coordinates, so the distance can be compared whichever widget receives the
  // later moves.
  titleBarPress_ = mouse->globalPosition();
  return true;
}

}  // namespace quorb::views
