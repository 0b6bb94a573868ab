#include "shell/core/configuration_leak_check.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include <nlohmann/json.hpp>

namespace Kestrel::testing {
namespace {

constexpr std::array<std::string_view, 5> kKeyMembers = {"entryL", "entryP", "entryG", "keysIv", "httpDnsKey"};

// Printable marks other than the quote and the backslash, which the JSON
// reader treats apart.
constexpr std::string_view kMarks = "!#$%&'()*+,-./:;<=>?@[]^_`{|}~";

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

char Masked(char c) {
  if (c >= 'a' && c <= 'z') return static_cast<char>('a' + (c - 'a' + 13) % 26);
  if (c >= 'A' && c <= 'Z') return static_cast<char>('A' + (c - 'A' + 13) % 26);
  if (c >= '0' && c <= '9') return static_cast<char>('0' + (c - '0' + 5) % 10);
  if (const auto mark = kMarks.find(c); mark != std::string_view::npos) {
    return kMarks[(mark + kMarks.size() / 2) % kMarks.size()];
  }
  return c;
}

// The end of the string token whose opening quote is at `open`: the index
// just past its closing quote, or the input's size when it is not closed.
std::size_t StringEnd(std::string_view input, std::size_t open) {
  for (std::size_t i = open + 1; i < input.size(); ++i) {
    if (input[i] == '\\') {
      ++i;
    } else if (input[i] == '"') {
      return i + 1;
    }
  }
  return input.size();
}

bool NamesAKey(std::string_view token) {
  const auto name = nlohmann::json::parse(token, nullptr, false);
  if (!name.is_string()) return false;
  return std::find(kKeyMembers.begin(), kKeyMembers.end(), name.get<std::string>()) != kKeyMembers.end();
}

// Masks the characters of the string token [open, end), escapes excepted.
void MaskToken(std::string& text, std::size_t open, std::size_t end) {
  for (std::size_t i = open + 1; i < end; ++i) {
    if (text[i] == '"') return;
    if (text[i] == '\\') {
      if (i + 1 < end && text[i + 1] == 'u') i += 4;
      ++i;
      continue;
    }
    text[i] = Masked(text[i]);
  }
}

}  // namespace

std::string MaskKeyValues(std::string_view input) {
  std::string masked(input);
  std::size_t i = 0;
  while (i < input.size()) {
    if (input[i] != '"') {
      ++i;
      continue;
    }
    const std::size_t nameEnd = StringEnd(input, i);
    const bool isKey = NamesAKey(input.substr(i, nameEnd - i));
    std::size_t next = nameEnd;
    while (next < input.size() && IsSpace(input[next])) ++next;
    if (!isKey || next >= input.size() || input[next] != ':') {
      i = nameEnd;
      continue;
    }
    ++next;
    while (next < input.size() && IsSpace(input[next])) ++next;
    if (next < input.size() && input[next] == '"') {
      const std::size_t valueEnd = StringEnd(input, next);
      MaskToken(masked, next, valueEnd);
      i = valueEnd;
    } else {
      i = next;
    }
  }
  return masked;
}

std::optional<std::string> FindKeyInReaderOutput(std::string_view input, const ConfigurationReader& reader) {
  const std::string masked = MaskKeyValues(input);
  Configuration original, fromMasked;
  const auto originalError = reader(original, input, "kestrel.json");
  const auto maskedError = reader(fromMasked, masked, "kestrel.json");
  if (originalError != maskedError) {
    return "the answer depends on a key's characters: \"" + originalError.value_or("(loaded)") + "\" against \"" +
           maskedError.value_or("(loaded)") + "\"";
  }
  if (!originalError && original.Describe() != fromMasked.Describe()) {
    return "the description depends on a key's characters:\n" + original.Describe() + "against\n" +
           fromMasked.Describe();
  }
  return std::nullopt;
}

}  // namespace Kestrel::testing
