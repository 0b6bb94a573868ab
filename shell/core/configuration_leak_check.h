#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "shell/core/configuration.h"

namespace Kestrel::testing {

// A configuration reader as the check sees it: `Configuration::LoadTextInto`.
using ConfigurationReader =
    std::function<std::optional<std::string>(Configuration& into, std::string_view text, std::string_view name)>;

// The input with every printable character inside the string value of a key
// member ("entryL", "entryP", "entryG", "keysIv", "httpDnsKey") replaced by
// another of the same class: a letter by a letter of the same case, a digit
// by a digit, a mark by a mark. What the reader may look at in a key stays
// as it was: quotes, backslashes and what they escape, control characters,
// bytes above 0x7F, spaces, the length and whether letters are lower case.
std::string MaskKeyValues(std::string_view input);

// Reads `input` and its masked form with `reader` and compares what comes
// out: the error texts, and on success the configurations' descriptions. A
// reader that never shows a key gives the same for both; any difference
// means some answer carries a key's characters. Returns that difference, or
// none. For tests and the fuzz target.
std::optional<std::string> FindKeyInReaderOutput(std::string_view input, const ConfigurationReader& reader);

}  // namespace Kestrel::testing
