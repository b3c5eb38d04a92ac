// WizardFieldLists: declaration rows, reading lines into rows and writing rows back into the field's value.
#include "editor/WizardFieldLists.h"

#include "core/abstractions/FlowPortVariable.h"
#include "core/abstractions/JsonPathPort.h"

#include <set>

namespace quorb::editor {

namespace {

// Turns declaration text into editable rows and rows back into text. A list field splits its value
// into lines, reads each into a row and watches the row; an edit, an addition or a removal then
// rebuilds the value from the rows' one-line forms. Loading and writing share guard_, so a value
// the field wrote itself does not reload its rows. A line that cannot be parsed travels through
// its row as raw text until an edit replaces it.
QString ToQ(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }


}  // namespace

const std::vector<PortKind>& AllPortKinds() {
  static const std::vector<PortKind> kinds{PortKind::Text, PortKind::Json, PortKind::Binary, PortKind::Path};
  return kinds;
}

// Splits at either line-break character and keeps the order. For "a\r\n b " the "\r" ends "a", the
// "\n" ends an empty piece that is skipped, and the final flush adds "b".
QStringList DeclarationLines(const std::optional<QString>& text) {
  QStringList lines;
  if (!text) return lines;
  QString piece;
  auto flush = [&] {
    const QString trimmed = piece.trimmed();
    if (!trimmed.isEmpty()) lines.append(trimmed);
    piece.clear();
  };
  for (const QChar c : *text) {
    if (c == u'\r' || c == u'\n') {
      flush();
    } else {
      piece.append(c);
    }
  }
  // The last line may have no line break after it, so it is still waiting in piece.
  flush();
  return lines;
}

// ---- rows ----

DeclarationRowViewModel::DeclarationRowViewModel(QString name, PortKind kind, std::optional<QString> unparsed,
                                                 std::function<void(DeclarationRowViewModel&)> remove)
    : name_(std::move(name)),
      kind_(kind),
      unparsed_(std::move(unparsed)),
      remove_([this, remove = std::move(remove)](const Unit&) {
        // The row passes itself so the list can find it by address; an empty callback makes the
        // command do nothing.
        if (remove) remove(*this);
      }) {}

void DeclarationRowViewModel::SetKind(PortKind kind) {
  if (kind == kind_ && !unparsed_) return;
  DropUnparsed();
  StoreKind(kind);
}

// Once the raw line is gone, OneLineForm builds the declaration from the row's members instead.
void DeclarationRowViewModel::DropUnparsed() {
  if (!unparsed_) return;
  unparsed_.reset();
  Announce("Unparsed");
}

void DeclarationRowViewModel::StoreUnparsed(QString line) {
  if (unparsed_ == line) return;
  unparsed_ = std::move(line);
  Announce("Unparsed");
}

std::shared_ptr<VariableRowViewModel> VariableRowViewModel::FromLine(
    const QString& line, bool allowOptional, std::function<void(DeclarationRowViewModel&)> remove) {
  std::optional<FlowPortVariable> variable;
  if (FlowPortVariable::TryParse(line.toStdString(), variable)) {
    // Optional survives only where the list allows it: a parsed variable with Required false
    // becomes a required row when allowOptional is false.
    return std::make_shared<VariableRowViewModel>(ToQ(variable->Name), variable->Kind,
                                                  allowOptional && !variable->Required, allowOptional,
                                                  std::move(remove));
  }
  // The whole line serves as the name so the user can correct it in place. The raw text is stored
  // after construction, since the constructor starts every row without one.
  auto row = std::make_shared<VariableRowViewModel>(line, PortKind::Json, false, allowOptional, std::move(remove));
  row->StoreUnparsed(line);
  return row;
}

VariableRowViewModel::VariableRowViewModel(QString name, PortKind kind, bool isOptional, bool allowOptional,
                                           std::function<void(DeclarationRowViewModel&)> remove)
    : DeclarationRowViewModel(std::move(name), kind, std::nullopt, std::move(remove)),
      isOptional_(isOptional),
      allowOptional_(allowOptional) {}

void VariableRowViewModel::SetName(const QString& name) {
  if (Unparsed()) {
    std::optional<FlowPortVariable> variable;
    if (FlowPortVariable::TryParse(name.toStdString(), variable)) {
      // Goes first because each store below can announce a change that makes the list call
      // OneLineForm, which would still return the raw line.
      DropUnparsed();
      StoreName(ToQ(variable->Name));
      StoreKind(variable->Kind);
      SetProperty(isOptional_, allowOptional_ && !variable->Required, "IsOptional");
      return;
    }
    // Stored before the name: the "Name" announcement makes the list write the value, and it must
    // find the new raw text, not the old.
    StoreUnparsed(name);
  }
  StoreName(name);
}

void VariableRowViewModel::SetIsOptional(bool optional) {
  if (optional == isOptional_ && !Unparsed()) return;
  DropUnparsed();
  SetProperty(isOptional_, optional, "IsOptional");
}

// The raw line wins over the members. Otherwise the name is trimmed and the optional flag is
// inverted, as the declaration stores whether the variable is required.
QString VariableRowViewModel::OneLineForm() const {
  if (Unparsed()) return *Unparsed();
  FlowPortVariable variable{Name().trimmed().toStdString(), Kind(), !isOptional_};
  return QString::fromStdString(variable.Serialize());
}

// Checks by a round trip through the parser, so a name the parser rejects makes the row invalid
// even though the row still holds it.
bool VariableRowViewModel::IsValid() const {
  std::optional<FlowPortVariable> variable;
  return FlowPortVariable::TryParse(OneLineForm().toStdString(), variable);
}

std::shared_ptr<JsonPathRowViewModel> JsonPathRowViewModel::FromLine(
    const QString& line, std::function<void(DeclarationRowViewModel&)> remove) {
  std::optional<JsonPathPort> port;
  if (JsonPathPort::TryParse(line.toStdString(), port)) {
    return std::make_shared<JsonPathRowViewModel>(ToQ(port->Name), ToQ(port->Path), port->Kind, std::move(remove));
  }
  auto row = std::make_shared<JsonPathRowViewModel>(line, QString(), PortKind::Json, std::move(remove));
  row->StoreUnparsed(line);
  return row;
}

JsonPathRowViewModel::JsonPathRowViewModel(QString name, QString path, PortKind kind,
                                           std::function<void(DeclarationRowViewModel&)> remove)
    : DeclarationRowViewModel(std::move(name), kind, std::nullopt, std::move(remove)), path_(std::move(path)) {}

void JsonPathRowViewModel::SetName(const QString& name) {
  if (Unparsed()) {
    std::optional<JsonPathPort> port;
    if (JsonPathPort::TryParse(name.toStdString(), port)) {
      // As for variables, the raw line must go before the members announce their changes.
      DropUnparsed();
      StoreName(ToQ(port->Name));
      SetProperty(path_, ToQ(port->Path), "Path");
      StoreKind(port->Kind);
      return;
    }
    StoreUnparsed(name);
  }
  StoreName(name);
}

void JsonPathRowViewModel::SetPath(const QString& path) {
  if (path == path_ && !Unparsed()) return;
  DropUnparsed();
  SetProperty(path_, path, "Path");
}

QString JsonPathRowViewModel::OneLineForm() const {
  if (Unparsed()) return *Unparsed();
  JsonPathPort port{Name().trimmed().toStdString(), path_.trimmed().toStdString(), Kind()};
  return QString::fromStdString(port.Serialize());
}

bool JsonPathRowViewModel::IsValid() const {
  std::optional<JsonPathPort> port;
  // The parse is tested first, so port holds a value by the time its path is read.
  return JsonPathPort::TryParse(OneLineForm().toStdString(), port) && port->Path.starts_with('$');
}

// ---- the list fields ----

template <class Row>
DeclarationListField<Row>::DeclarationListField(ParameterDescriptor parameter, Text value)
    : WizardFieldViewModel(std::move(parameter), std::move(value)), add_([this](const Unit&) {
        // Takes the first gap: with var1 and var3 present, the new row is var2. Names are compared
        // exactly as the rows hold them.
        std::set<QString> used;
        for (const RowPtr& row : rows_) used.insert(row->Name());
        int n = 1;
        while (used.contains(QStringLiteral("var") + QString::number(n))) ++n;
        AppendRow(MakeAddedRow(QStringLiteral("var") + QString::number(n)));
        WriteBack();
      }) {}

template <class Row>
DeclarationListField<Row>::~DeclarationListField() {
  // The watches call back into this field, so they end while its members are all still alive; a
  // row held elsewhere may outlive the list.
  watches_.clear();
}

template <class Row>
std::function<void(DeclarationRowViewModel&)> DeclarationListField<Row>::RemoveCallback() {
  return [this](DeclarationRowViewModel& row) { RemoveRow(row); };
}

template <class Row>
void DeclarationListField<Row>::LoadRows() {
  // While the guard is up WriteBack returns at once, so a half-loaded list cannot overwrite the
  // value it is being read from.
  guard_ = true;
  watches_.clear();
  rows_.Clear();
  for (const QString& line : DeclarationLines(Value())) AppendRow(ReadLine(line));
  guard_ = false;
  Announce("IsValid");
}

template <class Row>
void DeclarationListField<Row>::OnValueChanged() {
  // With the guard up the new value came from the rows themselves; reloading would replace the row
  // being edited with a new object.
  if (!guard_) LoadRows();
}

template <class Row>
void DeclarationListField<Row>::AppendRow(RowPtr row) {
  // Every edit of a row's declaration members rewrites the value; the row's own "Unparsed" follows them.
  const Row* raw = row.get();
  // Stored with the row's address so that RemoveRow can find and end this one subscription.
  watches_.emplace_back(raw, row->WhenAnyChanged([this](const QString& name) {
    if (name == QLatin1String("Name") || name == QLatin1String("Kind") || name == QLatin1String("IsOptional") ||
        name == QLatin1String("Path")) {
      WriteBack();
    }
  }));
  rows_.Append(std::move(row));
}

template <class Row>
void DeclarationListField<Row>::RemoveRow(DeclarationRowViewModel& row) {
  for (std::size_t i = 0; i < rows_.Count(); ++i) {
    if (rows_[i].get() != &row) continue;
    // The row is running its own Remove command, which must outlive this call: the row is retired, not
    // destroyed, until the next removal (one command runs at a time).
    retired_.clear();
    // Takes a second reference before RemoveAt gives up the list's own, which keeps the reference
    // in row valid to the end of this call.
    retired_.push_back(rows_[i]);
    std::erase_if(watches_, [&row](const auto& watch) { return watch.first == &row; });
    rows_.RemoveAt(i);
    WriteBack();
    return;
  }
}

// Rebuilds the whole value from the rows in order, whichever row changed. With no rows left it
// writes an empty text, not an absent one.
template <class Row>
void DeclarationListField<Row>::WriteBack() {
  if (guard_) return;
  guard_ = true;
  QStringList lines;
  for (const RowPtr& row : rows_) lines.append(row->OneLineForm());
  SetValue(lines.join(u'\n'));
  guard_ = false;
  Announce("IsValid");
}

// Stops at the first row that is invalid or repeats a name, so an empty list passes.
template <class Row>
bool DeclarationListField<Row>::IsValid() const {
  std::set<QString> names;
  for (const RowPtr& row : rows_) {
    if (!row->IsValid()) return false;
    // Names are compared trimmed, as OneLineForm writes them: "a" and " a " count as duplicates.
    if (!names.insert(row->Name().trimmed()).second) return false;
  }
  return true;
}

// The member bodies are in this source file, so each row type must be instantiated here for other
// sources to link against it.
template class DeclarationListField<VariableRowViewModel>;
template class DeclarationListField<JsonPathRowViewModel>;

// The parameter's default is used only when no value is given; a value that is present but empty
// is kept and gives no rows.
VariableListFieldViewModel::VariableListFieldViewModel(ParameterDescriptor parameter, Text value)
    : DeclarationListField(parameter, value ? std::move(value) : [&]() -> Text {
        if (parameter.Default) return QString::fromStdString(*parameter.Default);
        return std::nullopt;
      }()) {
  // Called here and not in the base constructor, because loading calls ReadLine, which is pure
  // virtual until this class is under construction.
  LoadRows();
}

VariableListFieldViewModel::RowPtr VariableListFieldViewModel::ReadLine(const QString& line) {
  return VariableRowViewModel::FromLine(line, AllowOptional(), RemoveCallback());
}

VariableListFieldViewModel::RowPtr VariableListFieldViewModel::MakeAddedRow(const QString& name) {
  return std::make_shared<VariableRowViewModel>(name, PortKind::Json, false, AllowOptional(), RemoveCallback());
}

JsonPathListFieldViewModel::JsonPathListFieldViewModel(ParameterDescriptor parameter, Text value)
    : DeclarationListField(parameter, value ? std::move(value) : [&]() -> Text {
        if (parameter.Default) return QString::fromStdString(*parameter.Default);
        return std::nullopt;
      }()) {
  // Loads here for the same reason as the variable list: ReadLine must already resolve to this
  // class.
  LoadRows();
}

JsonPathListFieldViewModel::RowPtr JsonPathListFieldViewModel::ReadLine(const QString& line) {
  return JsonPathRowViewModel::FromLine(line, RemoveCallback());
}

JsonPathListFieldViewModel::RowPtr JsonPathListFieldViewModel::MakeAddedRow(const QString& name) {
  // The path starts as "$" because IsValid requires that first character.
  return std::make_shared<JsonPathRowViewModel>(name, QStringLiteral("$"), PortKind::Json, RemoveCallback());
}

}  // namespace quorb::editor
