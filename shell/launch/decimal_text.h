#pragma once

#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>

namespace Kestrel {

// A 32-bit decimal integer with an optional sign and nothing else around it,
// as the gate's version and port texts hold them; none for anything else,
// including a number out of range.
inline std::optional<std::int32_t> ParseDecimalInt32(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.front() == '+') return std::nullopt;
  std::int32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace Kestrel
