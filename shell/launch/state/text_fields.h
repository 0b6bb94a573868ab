#pragma once

#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

namespace Kestrel {

// The fields of `text` between `separator`s, empty ones included ("a::b" has
// three); views into `text`.
inline std::vector<std::string_view> SplitFields(std::string_view text, char separator) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  while (true) {
    const std::size_t at = text.find(separator, start);
    fields.push_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return fields;
    start = at + 1;
  }
}

// A decimal integer of type `Integer` with nothing around it (a minus sign
// allowed); none for anything else, including a number out of range.
template <typename Integer>
std::optional<Integer> ParseDecimal(std::string_view text) {
  Integer value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// A 32-bit decimal integer with an optional sign and nothing else around it,
// as the gate's version and port texts hold them.
inline std::optional<std::int32_t> ParseDecimalInt32(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.front() == '+') return std::nullopt;
  return ParseDecimal<std::int32_t>(text);
}

}  // namespace Kestrel
