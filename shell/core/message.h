#pragma once

#include <any>
#include <functional>
#include <optional>
#include <string>

namespace Kestrel {

// The record that travels between senders, commands and views: a name (one
// of the NotiConst values), an optional body of any kind and an optional type
// text. An empty `std::any` is an absent body.
//
// Threads: a message belongs to the thread that sends it; receivers run on
// that thread before the send returns and must not keep references to it.
class IMessage {
 public:
  virtual ~IMessage() = default;

  virtual const std::string& Name() const = 0;
  virtual const std::any& Body() const = 0;
  virtual void SetBody(std::any body) = 0;
  virtual const std::optional<std::string>& Type() const = 0;
  virtual void SetType(std::optional<std::string> type) = 0;
  // "Notification Name: <name>\nBody:<body or null>\nType:<type or null>".
  virtual std::string ToString() const = 0;
};

// The text form of a body: text as it is, bool as "true"/"false", numbers in
// their shortest decimal form, "null" when absent, otherwise the name of the
// body's type.
std::string BodyText(const std::any& body);

class Message : public IMessage {
 public:
  // A C string body is kept as std::string, so receivers read text bodies
  // with `std::any_cast<std::string>` however the sender wrote them.
  explicit Message(std::string name);
  Message(std::string name, std::any body);
  Message(std::string name, std::any body, std::optional<std::string> type);

  const std::string& Name() const override { return m_name; }
  const std::any& Body() const override { return m_body; }
  void SetBody(std::any body) override;
  const std::optional<std::string>& Type() const override { return m_type; }
  void SetType(std::optional<std::string> type) override { m_type = std::move(type); }
  std::string ToString() const override;

 private:
  std::string m_name;
  std::optional<std::string> m_type;
  std::any m_body;
};

// What a message carries when the receiver can act back on the sender: the
// retry action of error messages. Receivers find it by asking whether the
// message they got is an ICallback (`CallbackOf`).
class ICallback {
 public:
  virtual ~ICallback() = default;
  virtual const std::function<void()>& Callback() const = 0;
  virtual void SetCallback(std::function<void()> callback) = 0;
};

class CallbackMessage : public Message, public ICallback {
 public:
  CallbackMessage(std::string name, std::any body, std::function<void()> callback);

  const std::function<void()>& Callback() const override { return _callback; }
  void SetCallback(std::function<void()> callback) override { _callback = std::move(callback); }

 private:
  std::function<void()> _callback;
};

// The message's callback interface, or nullptr when it carries none.
const ICallback* CallbackOf(const IMessage& message);

}  // namespace Kestrel
