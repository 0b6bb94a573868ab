#include "shell/core/configuration_leak_check.h"

#include <ostream>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/testing/one_line_text.h"
#include "shell/core/configuration.h"

namespace Kestrel::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Optional;

struct MaskCase {
  const char* input;
  const char* masked;
};
// Shown by its text in the test list, on one line.
void PrintTo(const MaskCase& c, std::ostream* out) {
  *out << engine::testing::OneLineText(c.input);
}

class KeyMask : public ::testing::TestWithParam<MaskCase> {};

TEST_P(KeyMask, ChangesOnlyWhatTheReaderNeverLooksAtInsideKeys) {
  EXPECT_EQ(MaskKeyValues(GetParam().input), GetParam().masked);
}

INSTANTIATE_TEST_SUITE_P(Cases, KeyMask,
                         ::testing::Values(MaskCase{R"({"entryL": "Key9!", "gateHost": "Key9!"})",
                                                    R"({"entryL": "Xrl4;", "gateHost": "Key9!"})"},
                                           MaskCase{R"({"keysIv" : "a\u00e9\n\"b", "entryP":"c d"})",
                                                    R"({"keysIv" : "n\u00e9\n\"o", "entryP":"p q"})"},
                                           MaskCase{R"({"entr\u0079L": "abc)", R"({"entr\u0079L": "nop)"},
                                           MaskCase{R"({"entryG": ["abc"], "x": "entryG", "entryL": 12})",
                                                    R"({"entryG": ["abc"], "x": "entryG", "entryL": 12})"}));

// A reader that quotes the JSON library's own message, as the shell once did.
std::optional<std::string> QuotingReader(Configuration& /*into*/, std::string_view text, std::string_view name) {
  try {
    (void)nlohmann::json::parse(text);
  } catch (const nlohmann::json::parse_error& error) {
    return std::string(name) + ": " + error.what();
  }
  return std::nullopt;
}

// A reader that names a wrong key by its value.
std::optional<std::string> NamingReader(Configuration& into, std::string_view text, std::string_view name) {
  const auto document = nlohmann::json::parse(text, nullptr, false);
  if (document.is_object() && document.contains("entryL") && document["entryL"].is_string()) {
    into.entryL = document["entryL"].get<std::string>();
    if (into.entryL.size() != 32) return std::string(name) + ": entryL \"" + into.entryL + "\" is not 32 bytes";
  }
  return std::nullopt;
}

// A reader that describes what it read, keys included.
std::optional<std::string> DescribingReader(Configuration& into, std::string_view text, std::string_view name) {
  const auto document = nlohmann::json::parse(text, nullptr, false);
  if (document.is_object() && document.contains("entryP") && document["entryP"].is_string()) {
    into.gateHost = document["entryP"].get<std::string>();
  }
  (void)name;
  return std::nullopt;
}

TEST(ConfigurationLeakCheck, FindsReadersThatShowAKey) {
  EXPECT_THAT(FindKeyInReaderOutput(R"({"entryL": "SuperSecret)", QuotingReader),
              Optional(HasSubstr("last read: '\"SuperSecret'")));
  EXPECT_THAT(FindKeyInReaderOutput(R"({"entryL": "SuperSecret"})", NamingReader),
              Optional(HasSubstr("the answer depends on a key's characters")));
  EXPECT_THAT(FindKeyInReaderOutput(R"({"entryP": "SuperSecretGate16"})", DescribingReader),
              Optional(HasSubstr("the description depends on a key's characters")));
  EXPECT_EQ(FindKeyInReaderOutput(R"({"entryL": "SuperSecret)", &Configuration::LoadTextInto), std::nullopt);
}

}  // namespace
}  // namespace Kestrel::testing
