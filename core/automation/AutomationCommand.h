// The base of the command records a parsed script step becomes, and the record mechanics they share.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <typeinfo>
#include <utility>

#include "core/abstractions/HashCombine.h"
#include "core/automation/RecordText.h"

namespace quorb::automation {

class AutomationCommand;
using AutomationCommandPtr = std::shared_ptr<const AutomationCommand>;

// One validated script step. Records are immutable once shared; equality requires the same record type and
// equal members, Line included (the computed Verb is not compared). The script itself runs in the automation
// plug-in, so nothing here interprets a command.
class AutomationCommand {
public:
  virtual ~AutomationCommand() = default;

  // The 1-based script line on which the step begins; 0 until the parser stamps it.
  std::int32_t Line = 0;

  // The verb word of the record type. Thread-safe.
  virtual std::string_view Verb() const noexcept = 0;

  // The record type's name ("MoveCommand"). Thread-safe.
  virtual std::string_view TypeName() const noexcept = 0;

  // "Type { Line = …, Verb = …, <fields> }". Thread-safe.
  virtual std::string ToString() const = 0;

  // Matches equality. Thread-safe.
  virtual std::size_t Hash() const noexcept = 0;

  // A copy with Line replaced. Thread-safe.
  virtual AutomationCommandPtr WithLine(std::int32_t line) const = 0;

  friend bool operator==(const AutomationCommand& a, const AutomationCommand& b) {
    return typeid(a) == typeid(b) && a.EqualsSameType(b);
  }

protected:
  AutomationCommand() = default;
  AutomationCommand(const AutomationCommand&) = default;
  AutomationCommand& operator=(const AutomationCommand&) = default;

  // `other` has this record's dynamic type.
  virtual bool EqualsSameType(const AutomationCommand& other) const = 0;
};

// The mechanics of one record type. `Derived` declares kTypeName, kFieldNames, Fields() (a tuple of references
// to its fields in declaration order) and either kVerb or, when the verb depends on a field, ComputedVerb().
template <class Derived>
class CommandRecord : public AutomationCommand {
public:
  std::string_view Verb() const noexcept override {
    if constexpr (requires { Derived::kVerb; }) {
      return Derived::kVerb;
    } else {
      return Self().ComputedVerb();
    }
  }
  std::string_view TypeName() const noexcept override { return Derived::kTypeName; }

  std::string ToString() const override {
    detail::RecordPrinter printer(Derived::kTypeName);
    printer.Member("Line", Line).Member("Verb", Verb());
    const auto fields = Self().Fields();
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      (printer.Member(Derived::kFieldNames[I], std::get<I>(fields)), ...);
    }(std::make_index_sequence<std::tuple_size_v<decltype(fields)>>());
    return printer.Finish();
  }

  std::size_t Hash() const noexcept override {
    std::size_t seed = std::hash<std::string_view>{}(Derived::kTypeName);
    HashCombine(seed, Line);
    std::apply([&seed](const auto&... field) { (HashCombine(seed, field), ...); }, Self().Fields());
    return seed;
  }

  AutomationCommandPtr WithLine(std::int32_t line) const override {
    auto copy = std::make_shared<Derived>(Self());
    copy->Line = line;
    return copy;
  }

protected:
  bool EqualsSameType(const AutomationCommand& other) const override {
    const auto& that = static_cast<const Derived&>(other);
    return Line == that.Line && Self().Fields() == that.Fields();
  }

private:
  const Derived& Self() const noexcept { return static_cast<const Derived&>(*this); }
};

}  // namespace quorb::automation

template <>
struct std::hash<quorb::automation::AutomationCommand> {
  std::size_t operator()(const quorb::automation::AutomationCommand& command) const noexcept {
    return command.Hash();
  }
};
