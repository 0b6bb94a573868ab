#include "engine/http/http_types.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/http/transfer_plan.h"

namespace engine {
namespace {

TEST(HttpResponseTest, SucceedsExactlyFor2xxAnd304) {
  struct Case {
    int status;
    bool success;
  };
  const Case cases[] = {{200, true},  {204, true},  {299, true},  {304, true},  {199, false},
                        {300, false}, {301, false}, {404, false}, {500, false}, {0, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(HttpResponse(c.status, {}).IsSuccess(), c.success) << c.status;
  }
}

TEST(HttpResponseTest, BodyAsTextIsEmptyWithoutABody) {
  EXPECT_EQ(HttpResponse(200, {}).BodyAsText(), "");
}

TEST(HttpTypesTest, CodesAreTheOnesScriptsPass) {
  static_assert(sizeof(HttpMethod) == 1);
  struct MethodCase {
    HttpMethod method;
    int code;
    std::string_view token;
  };
  const MethodCase methods[] = {
      {HttpMethod::Get, 0, "GET"},     {HttpMethod::Head, 1, "HEAD"},       {HttpMethod::Post, 2, "POST"},
      {HttpMethod::Put, 3, "PUT"},     {HttpMethod::Delete, 4, "DELETE"},   {HttpMethod::Patch, 5, "PATCH"},
      {HttpMethod::Merge, 6, "MERGE"}, {HttpMethod::Options, 7, "OPTIONS"},
  };
  for (const auto& c : methods) {
    EXPECT_EQ(static_cast<int>(c.method), c.code) << c.token;
    EXPECT_EQ(MethodToken(c.method), c.token) << c.code;
  }
  struct OutcomeCase {
    RequestOutcome outcome;
    int value;
    std::string_view name;
    bool final;
  };
  const OutcomeCase outcomes[] = {
      {RequestOutcome::Initial, 0, "Initial", false},
      {RequestOutcome::Queued, 1, "Queued", false},
      {RequestOutcome::Processing, 2, "Processing", false},
      {RequestOutcome::Finished, 3, "Finished", true},
      {RequestOutcome::Error, 4, "Error", true},
      {RequestOutcome::Aborted, 5, "Aborted", true},
      {RequestOutcome::ConnectionTimedOut, 6, "ConnectionTimedOut", true},
      {RequestOutcome::TimedOut, 7, "TimedOut", true},
  };
  for (const auto& c : outcomes) {
    EXPECT_EQ(static_cast<int>(c.outcome), c.value) << c.name;
    EXPECT_EQ(ToString(c.outcome), c.name) << c.value;
    EXPECT_EQ(IsFinal(c.outcome), c.final) << c.name;
  }
}

std::vector<std::uint8_t> Bytes(std::string_view text) {
  return {text.begin(), text.end()};
}

TEST(DecodeUtf8Test, ReplacesEachMaximalInvalidSubpartOnce) {
  const std::string r = "\xEF\xBF\xBD";
  struct Case {
    std::string input;
    std::string expected;
  };
  const Case cases[] = {
      {"plain", "plain"},
      {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},  // é t é
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},    // a four-byte character
      {"a\xE2\x82", "a" + r},                      // truncated at the end: one replacement
      {"\xE2\x82z", r + "z"},                      // truncated before ASCII
      {"\xE0\x80\x80", r + r + r},                 // overlong: every byte on its own
      {"\xED\xA0\x80", r + r + r},                 // a surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},         // above U+10FFFF
      {"\xFF\xC0", r + r},                         // bytes that never start a character
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DecodeUtf8(Bytes(c.input)), c.expected) << c.input;
  }
}

TEST(FormEncodingTest, MultipartOnlyWhenAValueExceeds256Characters) {
  std::string twoByte;
  for (int i = 0; i < 256; ++i) twoByte += "\xC3\xA9";  // 256 characters in 512 bytes
  struct Case {
    std::vector<HttpRequest::Field> fields;
    FormEncoding expected;
  };
  const Case cases[] = {
      {{}, FormEncoding::None},
      {{{"m", std::string(256, 'x')}}, FormEncoding::UrlEncoded},
      {{{"m", std::string(257, 'x')}}, FormEncoding::Multipart},
      {{{"a", "1"}, {"m", std::string(257, 'x')}}, FormEncoding::Multipart},
      {{{std::string(300, 'n'), "short"}}, FormEncoding::UrlEncoded},  // names do not count
      {{{"m", twoByte}}, FormEncoding::UrlEncoded},
      {{{"m", twoByte + "x"}}, FormEncoding::Multipart},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ChooseFormEncoding(c.fields), c.expected) << c.fields.size();
  }
}

TEST(FormEncodingTest, UrlEncodesInOrderWithPlusForSpace) {
  EXPECT_EQ(UrlEncodeForm({{"b", "x y"}, {"a", "1&2=3"}, {"c", "\xC3\xA9~"}}), "b=x+y&a=1%262%3D3&c=%C3%A9~");
}

}  // namespace
}  // namespace engine
