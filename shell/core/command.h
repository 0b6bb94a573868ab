#pragma once

#include <concepts>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>
#include <utility>

#include "shell/core/message.h"

// A command runs once for one message: the controller makes a fresh command
// object of the registered kind for every message it dispatches and drops it
// afterwards, so commands keep no state between messages.
class ICommand {
 public:
  virtual ~ICommand() = default;
  virtual void Execute(Kestrel::IMessage& message) = 0;
};

// The base of the framework's commands; its Execute does nothing.
class ControllerCommand : public ICommand {
 public:
  void Execute(Kestrel::IMessage& /*message*/) override {}
};

// A command kind as the controller keeps it: a factory for new command
// objects, never an object. Make one with `CommandKind::Of<T>()`.
class CommandKind {
 public:
  using Factory = std::function<std::unique_ptr<ICommand>()>;

  template <std::derived_from<ICommand> T>
  requires std::default_initializable<T>
  static CommandKind Of() {
    return CommandKind(typeid(T).name(), [] { return std::unique_ptr<ICommand>(std::make_unique<T>()); });
  }

  // A kind from a factory of one's own, for commands that need arguments.
  CommandKind(std::string name, Factory factory) : name_(std::move(name)), factory_(std::move(factory)) {}

  std::unique_ptr<ICommand> Create() const { return factory_(); }
  // The kind's type name as the compiler spells it; for messages and tests.
  const std::string& Name() const { return name_; }

 private:
  std::string name_;
  Factory factory_;
};
