#include "shell/core/message.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <string_view>
#include <typeinfo>

#include "shell/core/type_name.h"

namespace Kestrel {
namespace {

std::any KeepText(std::any body) {
  if (const auto* text = std::any_cast<const char*>(&body)) return std::string(*text == nullptr ? "" : *text);
  if (const auto* text = std::any_cast<char*>(&body)) return std::string(*text == nullptr ? "" : *text);
  return body;
}

template <typename Number>
bool AppendNumber(const std::any& body, std::string& out) {
  const auto* value = std::any_cast<Number>(&body);
  if (value == nullptr) return false;
  std::array<char, 64> buffer{};
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), *value);
  out.append(buffer.data(), result.ptr);
  return true;
}

template <typename... Numbers>
bool AppendAnyNumber(const std::any& body, std::string& out) {
  return (AppendNumber<Numbers>(body, out) || ...);
}

}  // namespace

std::string BodyText(const std::any& body) {
  if (!body.has_value()) return "null";
  if (const auto* text = std::any_cast<std::string>(&body)) return *text;
  if (const auto* text = std::any_cast<std::string_view>(&body)) return std::string(*text);
  if (const auto* text = std::any_cast<const char*>(&body)) return *text == nullptr ? "null" : *text;
  if (const auto* flag = std::any_cast<bool>(&body)) return *flag ? "true" : "false";
  std::string number;
  if (AppendAnyNumber<int, unsigned, long, unsigned long, long long, unsigned long long, short, unsigned short,
                      signed char, unsigned char, float, double>(body, number)) {
    return number;
  }
  return TypeNameOf(body.type());
}

Message::Message(std::string name) : m_name(std::move(name)) {}

Message::Message(std::string name, std::any body) : m_name(std::move(name)), m_body(KeepText(std::move(body))) {}

Message::Message(std::string name, std::any body, std::optional<std::string> type)
    : m_name(std::move(name)), m_type(std::move(type)), m_body(KeepText(std::move(body))) {}

void Message::SetBody(std::any body) {
  m_body = KeepText(std::move(body));
}

std::string Message::ToString() const {
  return "Notification Name: " + m_name + "\nBody:" + BodyText(m_body) + "\nType:" + m_type.value_or("null");
}

CallbackMessage::CallbackMessage(std::string name, std::any body, std::function<void()> callback)
    : Message(std::move(name), std::move(body)), _callback(std::move(callback)) {}

const ICallback* CallbackOf(const IMessage& message) {
  return dynamic_cast<const ICallback*>(&message);
}

}  // namespace Kestrel
