// WizardFieldLists: the wizard fields that edit declaration lists — flow port variables and JSON-path outputs.
#pragma once

// The meta-object compiler reads only the classes below; the engine's headers use language features it
// does not parse.
#ifndef Q_MOC_RUN
#include "core/abstractions/PortKind.h"
#include "editor/WizardFieldViewModel.h"
#include "mvvm/Command.h"
#include "mvvm/Disposable.h"
#include "mvvm/ObservableList.h"
#include "mvvm/ObservableObject.h"
#endif

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace quorb::editor {

// Every port kind in declaration order (Text, Json, Binary, Path): what a row's kind list offers. Thread-safe.
const std::vector<PortKind>& AllPortKinds();

// What both row kinds share: the row's name, a line that did not read as a declaration (kept verbatim until
// the row is edited, so loading never loses what the user wrote), and the command that removes the row.
// Announces each member it changes by name. Owned by its list; UI thread only.
class DeclarationRowViewModel : public ObservableObject {
  Q_OBJECT

public:
  // The row's name; for a line that did not read, the whole line. UI thread only.
  const QString& Name() const noexcept { return name_; }
  virtual void SetName(const QString& name) = 0;

  // The line as it was read when it did not read as a declaration; none once it does or once the row was
  // edited. UI thread only.
  const std::optional<QString>& Unparsed() const noexcept { return unparsed_; }

  // The row's declaration in its one-line form (the unparsed line as it stands for a row that did not read).
  // UI thread only.
  virtual QString OneLineForm() const = 0;

  // Whether the one-line form reads back as a declaration (and, for outputs, its path starts with "$").
  // UI thread only.
  virtual bool IsValid() const = 0;

  // The kinds offered and the row's kind. Announces "Kind". UI thread only.
  static const std::vector<PortKind>& Kinds() { return AllPortKinds(); }
  PortKind Kind() const noexcept { return kind_; }
  void SetKind(PortKind kind);

  // Removes the row from its list. UI thread only.
  Command<Unit>& Remove() noexcept { return remove_; }

protected:
  DeclarationRowViewModel(QString name, PortKind kind, std::optional<QString> unparsed,
                          std::function<void(DeclarationRowViewModel&)> remove);

  void StoreName(QString name) { SetProperty(name_, std::move(name), "Name"); }
  void StoreKind(PortKind kind) { SetProperty(kind_, kind, "Kind"); }
  // An edit makes the row a declaration of its own members: the raw line is given up.
  void DropUnparsed();
  void StoreUnparsed(QString line);

private:
  QString name_;
  PortKind kind_;
  std::optional<QString> unparsed_;
  Command<Unit> remove_;
};

// One flow port variable of a variable list: name, kind and whether it is optional.
class VariableRowViewModel final : public DeclarationRowViewModel {
  Q_OBJECT

public:
  // A row of `line` as read: its members when it reads as a variable, else the line kept as unparsed.
  // `allowOptional` false reads an optional declaration as a required one. UI thread only.
  static std::shared_ptr<VariableRowViewModel> FromLine(const QString& line, bool allowOptional,
                                                       std::function<void(DeclarationRowViewModel&)> remove);

  VariableRowViewModel(QString name, PortKind kind, bool isOptional, bool allowOptional,
                       std::function<void(DeclarationRowViewModel&)> remove);

  // Editing the name of a row that did not read reads the new text as a whole line again, so fixing the
  // line in place turns it into a proper row. Announces "Name" (and what the line sets). UI thread only.
  void SetName(const QString& name) override;

  bool IsOptional() const noexcept { return isOptional_; }
  void SetIsOptional(bool optional);
  bool AllowOptional() const noexcept { return allowOptional_; }

  QString OneLineForm() const override;
  bool IsValid() const override;

private:
  bool isOptional_;
  bool allowOptional_;
};

// One JSON-path output of a JSON-path list: name, path and kind.
class JsonPathRowViewModel final : public DeclarationRowViewModel {
  Q_OBJECT

public:
  // A row of `line` as read: its members when it reads as an output, else the line kept as unparsed.
  // UI thread only.
  static std::shared_ptr<JsonPathRowViewModel> FromLine(const QString& line,
                                                        std::function<void(DeclarationRowViewModel&)> remove);

  JsonPathRowViewModel(QString name, QString path, PortKind kind,
                       std::function<void(DeclarationRowViewModel&)> remove);

  // As for variables: the name of a row that did not read is read again as a whole line. UI thread only.
  void SetName(const QString& name) override;

  const QString& Path() const noexcept { return path_; }
  void SetPath(const QString& path);

  QString OneLineForm() const override;
  bool IsValid() const override;

private:
  QString path_;
};

// A field that keeps one declaration per line in its value and mirrors the lines in Rows; a guard keeps the
// two directions from feeding each other. Valid when every row is and no two rows share a name (also with
// no rows, also when required). UI thread only.
template <class Row>
class DeclarationListField : public WizardFieldViewModel {
public:
  using RowPtr = std::shared_ptr<Row>;
  using RowList = ObservableList<RowPtr>;

  ~DeclarationListField() override;

  RowList& Rows() noexcept { return rows_; }

  // Appends a row named "var<n>" with the lowest n no row uses, then writes the value back. UI thread only.
  Command<Unit>& Add() noexcept { return add_; }

  bool IsValid() const override;

protected:
  DeclarationListField(ParameterDescriptor parameter, Text value);

  // Reads the current value into Rows; called once by the concrete field when it is complete.
  void LoadRows();

  virtual RowPtr ReadLine(const QString& line) = 0;
  virtual RowPtr MakeAddedRow(const QString& name) = 0;

  // The callback a row's Remove runs.
  std::function<void(DeclarationRowViewModel&)> RemoveCallback();

  void OnValueChanged() override;

private:
  void AppendRow(RowPtr row);
  void RemoveRow(DeclarationRowViewModel& row);
  void WriteBack();

  RowList rows_;
  std::vector<std::pair<const Row*, Disposable>> watches_;
  std::vector<RowPtr> retired_;
  bool guard_ = false;
  Command<Unit> add_;
};

// The variable list: "name[?]:Kind" per line.
class VariableListFieldViewModel final : public DeclarationListField<VariableRowViewModel> {
public:
  VariableListFieldViewModel(ParameterDescriptor parameter, Text value);

  // Whether variables may be marked optional; when not, optional lines load as required. UI thread only.
  bool AllowOptional() const noexcept { return Parameter().AllowOptional; }

protected:
  RowPtr ReadLine(const QString& line) override;
  RowPtr MakeAddedRow(const QString& name) override;
};

// The JSON-path list: "name:Kind = path" per line.
class JsonPathListFieldViewModel final : public DeclarationListField<JsonPathRowViewModel> {
public:
  JsonPathListFieldViewModel(ParameterDescriptor parameter, Text value);

protected:
  RowPtr ReadLine(const QString& line) override;
  RowPtr MakeAddedRow(const QString& name) override;
};

// The non-empty lines of a text, trimmed; none for an absent text. Thread-safe.
QStringList DeclarationLines(const std::optional<QString>& text);

}  // namespace quorb::editor
