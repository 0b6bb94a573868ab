#include "shell/core/message.h"

#include <any>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace Kestrel {
namespace {

TEST(Message, TextFormWithoutBodyOrTypeSaysNull) {
  const Message message("UpdateMessage");
  EXPECT_EQ(message.ToString(), "Notification Name: UpdateMessage\nBody:null\nType:null");
}

TEST(Message, TextFormShowsBodyAndType) {
  const Message message("UpdateExtract", std::string("3/10"), "progress");
  EXPECT_EQ(message.ToString(), "Notification Name: UpdateExtract\nBody:3/10\nType:progress");
}

struct BodyCase {
  std::any body;
  std::string text;
};

TEST(Message, BodyTextRule) {
  struct Opaque {};
  const std::vector<BodyCase> cases = {
      {std::any{}, "null"},
      {std::string("as is"), "as is"},
      {std::any("C text"), "C text"},
      {42, "42"},
      {std::int64_t{-7}, "-7"},
      {2.5, "2.5"},
      {0.1f, "0.1"},
      {true, "true"},
      {std::pair<int, int>{1, 2}, "std::pair<int, int>"},
  };
  for (const auto& [body, text] : cases) EXPECT_EQ(BodyText(body), text);
  EXPECT_NE(BodyText(Opaque{}).find("Opaque"), std::string::npos);
}

TEST(Message, CTextBodyIsKeptAsString) {
  Message message("UpdateMessage", "loading");
  EXPECT_EQ(std::any_cast<std::string>(message.Body()), "loading");
  message.SetBody("again");
  EXPECT_EQ(std::any_cast<std::string>(message.Body()), "again");
}

TEST(Message, CallbackMessageSeenAsIMessageStillGivesItsCallback) {
  int retries = 0;
  const CallbackMessage retry("ErrorMessage", std::string("timed out"), [&] { ++retries; });
  const IMessage& seen = retry;
  const ICallback* callback = CallbackOf(seen);
  ASSERT_NE(callback, nullptr);
  callback->Callback()();
  EXPECT_EQ(retries, 1);
  EXPECT_FALSE(seen.Type().has_value());
}

TEST(Message, PlainMessageGivesNoCallback) {
  const Message plain("ErrorMessage", std::string("timed out"));
  EXPECT_EQ(CallbackOf(plain), nullptr);
}

}  // namespace
}  // namespace Kestrel
