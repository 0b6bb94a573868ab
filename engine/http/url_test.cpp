#include "engine/http/url.h"

#include <gtest/gtest.h>

namespace engine {
namespace {

TEST(ParseUrlTest, TakesHttpAndHttpsApart) {
  struct Case {
    std::string url;
    std::string scheme;
    std::string host;
    int port;
    bool ipLiteral;
  };
  const Case cases[] = {
      {"https://gate.kestrel.test/Marzipan/ServerInfo", "https", "gate.kestrel.test", 443, false},
      {"http://Gate.Kestrel.Test:8080/x?v=1", "http", "gate.kestrel.test", 8080, false},
      {"https://10.1.2.3/files.txt", "https", "10.1.2.3", 443, true},
      {"https://[2001:db8::1]:8443/", "https", "[2001:db8::1]", 8443, true},
  };
  for (const auto& c : cases) {
    const UrlParseResult parsed = ParseUrl(c.url);
    ASSERT_TRUE(parsed.url) << c.url << ": " << parsed.error;
    EXPECT_EQ(parsed.url->scheme, c.scheme);
    EXPECT_EQ(parsed.url->host, c.host);
    EXPECT_EQ(parsed.url->port, c.port);
    EXPECT_EQ(parsed.url->hostIsIpLiteral, c.ipLiteral);
  }
}

TEST(ParseUrlTest, RefusesAnythingButAbsoluteHttpUrlsAndSaysWhich) {
  for (const std::string url : {"", "gate.kestrel.test/x", "/relative", "file:///etc/passwd", "ftp://host/x",
                                "https://", "https://host:99999/", "http://exa mple.com/"}) {
    const UrlParseResult parsed = ParseUrl(url);
    EXPECT_FALSE(parsed.url) << url;
    EXPECT_NE(parsed.error.find("\"" + url + "\""), std::string::npos) << parsed.error;
  }
}

TEST(ReplaceUrlHostTest, KeepsPortPathAndQuery) {
  EXPECT_EQ(ReplaceUrlHost("https://10.0.0.7:8443/res/files.txt?v=3", "cdn.kestrel.test"),
            "https://cdn.kestrel.test:8443/res/files.txt?v=3");
}

TEST(HostNamesTest, TellsDomainsFromAddressesAndJunk) {
  EXPECT_TRUE(IsDomainName("gate.kestrel.test"));
  EXPECT_TRUE(IsDomainName("localhost"));
  EXPECT_FALSE(IsDomainName("10.0.0.1"));
  EXPECT_FALSE(IsDomainName("[::1]"));
  EXPECT_FALSE(IsDomainName("evil.test/path"));
  EXPECT_FALSE(IsDomainName("a..b"));
  EXPECT_FALSE(IsDomainName("-a.test"));
  EXPECT_FALSE(IsDomainName(""));
  EXPECT_EQ(HostHeaderName(" CDN.Kestrel.Test:8443 "), "cdn.kestrel.test");
  EXPECT_EQ(HostHeaderName("[::1]:80"), "[::1]");
}

TEST(ConnectRuleTest, ParsesEveryFieldOptionalButTheColons) {
  const auto full = ParseConnectRule("gate.kestrel.test:443:127.0.0.1:8443");
  ASSERT_TRUE(full.rule) << full.error;
  EXPECT_EQ(full.rule->host, "gate.kestrel.test");
  EXPECT_EQ(full.rule->port, 443);
  EXPECT_EQ(full.rule->address, "127.0.0.1");
  EXPECT_EQ(full.rule->addressPort, 8443);

  const auto any = ParseConnectRule("::[::1]:");
  ASSERT_TRUE(any.rule) << any.error;
  EXPECT_EQ(any.rule->host, "");
  EXPECT_FALSE(any.rule->port);
  EXPECT_EQ(any.rule->address, "[::1]");
  EXPECT_FALSE(any.rule->addressPort);

  for (const char* bad : {"gate:443:127.0.0.1", "gate:443", "gate:x:a:1", "gate:443:a:1:2", "[::1:443:a:1"}) {
    const auto parsed = ParseConnectRule(bad);
    EXPECT_FALSE(parsed.rule) << bad;
    EXPECT_NE(parsed.error.find(bad), std::string::npos) << parsed.error;
  }
}

TEST(ConnectRuleTest, FirstMatchingRuleDecidesWhereTheConnectionGoes) {
  std::vector<ConnectRule> rules;
  for (const char* text : {"gate.kestrel.test:443:127.0.0.1:9001", "gate.kestrel.test::127.0.0.2:", ":80::8080"}) {
    rules.push_back(*ParseConnectRule(text).rule);
  }
  struct Case {
    Endpoint requested;
    Endpoint expected;
  };
  const Case cases[] = {
      {{"gate.kestrel.test", 443}, {"127.0.0.1", 9001}},      {{"GATE.kestrel.test", 443}, {"127.0.0.1", 9001}},
      {{"gate.kestrel.test", 8443}, {"127.0.0.2", 8443}},     {{"cdn.kestrel.test", 80}, {"cdn.kestrel.test", 8080}},
      {{"cdn.kestrel.test", 443}, {"cdn.kestrel.test", 443}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ApplyConnectRules(rules, c.requested), c.expected) << c.requested.host << ":" << c.requested.port;
  }
}

}  // namespace
}  // namespace engine
