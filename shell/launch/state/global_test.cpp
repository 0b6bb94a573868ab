/*
 * Checks the functions of `Global` one group at a time: versions, hints, cached addresses, the
 * walk through address sources, URL forms, proxy decisions and page opening. Most tests set the
 * static fields directly, call a function and compare its result. Since those fields belong to the
 * whole process, a test has to undo its changes; the tests that use no fixture do it with
 * `GlobalStateScope`. The last test covers that scope itself.
 */
#include "shell/launch/state/global.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/device/settings_store.h"
#include "engine/device/url_launcher.h"
#include "engine/http/http_settings.h"
#include "engine/http/testing/request_state.h"
#include "engine/testing/emulation.h"
#include "shell/core/configuration.h"
#include "shell/launch/state/launch_test_support.h"

namespace Kestrel {
namespace {

using testing::LaunchTest;
using Source = NetworkAddressSource;

class GlobalTest : public LaunchTest {};

TEST_F(GlobalTest, VersionTextsBecomeBigVersions) {
  // Each part may carry its own sign: "+1.-2" is 10000 - 2 = 9998. The last two rows are the exact
  // limits of 32 bits: 214748 × 10000 + 3647 = 2147483647, and the same with negative parts down
  // to -2147483648. Texts of one or three parts give 0, the same result as "0.0", so 0 alone does
  // not tell a caller that the form was wrong.
  const struct {
    const char* text;
    std::int32_t big;
  } cases[] = {
      {"1.10", 10010},
      {"2.0", 20000},
      {"1.5", 10005},
      {"0.0", 0},
      {"1.10.2", 0},
      {"1", 0},
      {"", 0},
      {"+1.-2", 9998},
      {"214748.3647", 2147483647},
      {"-214748.-3648", -2147483647 - 1},
  };
  for (const auto& versionCase : cases) {
    EXPECT_EQ(Global::GetBigVersion(versionCase.text), versionCase.big) << versionCase.text;
  }
}

TEST_F(GlobalTest, AVersionPartThatIsNotANumberIsAFormatErrorNamingTheText) {
  // One text for each way to fail: letters in either part, a space before the digits, an empty
  // part, and a part too long for a 32-bit integer by itself.
  for (const char* text : {"1.x", "a.10", "1. 10", ".10", "1.99999999999"}) {
    try {
      Global::GetBigVersion(text);
      // Reached only if nothing was thrown. The try block is used instead of `EXPECT_THROW`
      // because the message has to be checked too.
      ADD_FAILURE() << text << " was read as a version";
    } catch (const std::invalid_argument& error) {
      EXPECT_THAT(error.what(), ::testing::HasSubstr(std::string("\"") + text + "\"")) << text;
    }
  }
}

TEST_F(GlobalTest, AVersionTooLargeForTheThirtyTwoBitFormIsRefusedNotWrapped) {
  // The first text gives 2147490000, above the limit of 2147483647. The next two miss the upper
  // and lower limits by exactly one. In "1.2147483647" the addition overflows and in
  // "2147483647.0" the multiplication, though each part alone fits.
  for (const char* text : {"214749.0", "214748.3648", "-214748.-3649", "1.2147483647", "2147483647.0"}) {
    try {
      Global::GetBigVersion(text);
      ADD_FAILURE() << text << " was read as a version";
    } catch (const std::invalid_argument& error) {
      EXPECT_EQ(error.what(), "version \"" + std::string(text) +
                                  "\" is too large for a big version (major × 10000 + minor must fit 32 bits)");
    }
  }
  // Given as numbers there is no text to name, so the error is `std::out_of_range` here, not
  // `std::invalid_argument`.
  EXPECT_THROW(Global::GetBigVersion(214749, 0), std::out_of_range);
  // A comparison converts its arguments the same way, so it throws rather than answer from a
  // wrapped value.
  EXPECT_THROW(Global::IsLessThanVersion(214749, 0), std::out_of_range);
}

TEST_F(GlobalTest, ComparesTheAppVersionWithAGivenOne) {
  AppConfig::MajorVersion = 1, AppConfig::MinorVersion = 10;
  EXPECT_EQ(Global::CurrentBigVersion(), 10010);
  // With equal versions only the two "equal" forms hold, which separates >= from > and <= from <.
  EXPECT_TRUE(Global::IsGreaterEqualThanVersion(1, 10));
  EXPECT_TRUE(Global::IsLessEqualThanVersion(1, 10));
  EXPECT_FALSE(Global::IsGreaterThanVersion(1, 10));
  EXPECT_FALSE(Global::IsLessThanVersion(1, 10));
  EXPECT_TRUE(Global::IsLessThanVersion(1, 11));
  // The minor part counts as a whole number and not as a decimal fraction: 1.9 is 10009, so 1.10
  // at 10010 is the newer one.
  EXPECT_TRUE(Global::IsGreaterThanVersion(1, 9));
}

TEST_F(GlobalTest, HintsByCodeAndByRequestOutcome) {
  EXPECT_EQ(Global::HintMessageCN_Hans.size(), 18U);
  EXPECT_EQ(Global::GetHintMessage(HintCode::Gate), "网关");
  EXPECT_EQ(Global::GetHintMessage(HintCode::GameInitializing), "飞船正在驶入柚子星系...");
  // 18 and -1 are the nearest codes outside the table at either end.
  EXPECT_THROW(Global::GetHintMessage(18), std::out_of_range);
  EXPECT_THROW(Global::GetHintMessage(-1), std::out_of_range);
  // The text is looked up at each call, so an entry changed at run time is what the next caller
  // gets.
  Global::HintMessageCN_Hans[2] = "gate";
  EXPECT_EQ(Global::GetHintMessage(HintCode::Gate), "gate");

  // The request states are set the way the client sets them, through a
  // request that never leaves this test.
  struct Case {
    engine::RequestOutcome outcome;
    int status;
    std::string hint;
  };
  // A finished request gives a hint only for an error status, with the number added after the
  // text. 304 counts as a success. The two timeouts have separate texts, one for connecting and
  // one for the request as a whole.
  const Case cases[] = {
      {engine::RequestOutcome::Finished, 404, "请求返回错误码: 404"},
      {engine::RequestOutcome::Finished, 500, "请求返回错误码: 500"},
      {engine::RequestOutcome::Finished, 200, ""},
      {engine::RequestOutcome::Finished, 304, ""},
      {engine::RequestOutcome::Finished, 0, ""},  // no response
      {engine::RequestOutcome::Error, 0, "请求出错"},
      {engine::RequestOutcome::Aborted, 0, "请求被取消"},
      {engine::RequestOutcome::ConnectionTimedOut, 0, "请求连接超时"},
      {engine::RequestOutcome::TimedOut, 0, "请求处理超时"},
      {engine::RequestOutcome::Processing, 0, ""},
      {engine::RequestOutcome::Initial, 0, ""},
  };
  for (const Case& hintCase : cases) {
    // Held in a local so that the request lives until the check below has used the raw pointer.
    auto request = engine::testing::RequestInState(hintCase.outcome, hintCase.status);
    EXPECT_EQ(Global::GetHttpHintMessage(request.get()), hintCase.hint)
        << static_cast<int>(hintCase.outcome) << " " << hintCase.status;
  }
  EXPECT_EQ(Global::GetHttpHintMessage(nullptr), "");
}

TEST_F(GlobalTest, CachedAddressesLiveInTheSettingsStoreUnderTheirKeys) {
  EXPECT_EQ(Global::GetServerCacheKey(ServerType::Gate), "GateServer");
  EXPECT_EQ(Global::GetServerCacheKey(ServerType::Game), "GameServer");
  EXPECT_EQ(Global::GetServerCacheKey(ServerType::Resource), "ResourceServer");
  EXPECT_EQ(Global::GetServerCacheKey(ServerType::Unknown), "");

  EXPECT_EQ(Global::GetServerCache(ServerType::Gate), "");
  Global::SetServerCache(ServerType::Gate, "10.0.0.7|1700000000");
  // `Unknown` has an empty key, so this write must be dropped; the check for an empty key further
  // down would find it in the store otherwise.
  Global::SetServerCache(ServerType::Unknown, "never");
  EXPECT_EQ(Global::GetServerCache(ServerType::Gate), "10.0.0.7|1700000000");
  EXPECT_EQ(Global::GetServerCache(ServerType::Unknown), "");
  // Saved at once: a store opened afresh on the same file sees it.
  engine::SettingsStore reopened = engine::SettingsStore::OpenDefault();
  EXPECT_EQ(reopened.GetString("GateServer"), "10.0.0.7|1700000000");
  EXPECT_FALSE(reopened.HasKey(""));

  // Cleaning stores an empty text, which reads the same as an address that was never cached.
  Global::CleanServerCache(ServerType::Gate);
  EXPECT_EQ(Global::GetServerCache(ServerType::Gate), "");
}

TEST_F(GlobalTest, AddressesAreSetWithTheirSourcesAndResetLeavesTheGate) {
  Global::GateHost = "gate.example.test";
  Global::GatePort = 8443;
  Global::GameHost = "game.example.test", Global::GamePort = 81;
  Global::ResourceHost = "cdn.example.test", Global::ResourcePostfix = "res";
  Global::SetServerAddress(ServerType::Gate, "10.0.0.1", Source::Cache);
  Global::SetServerAddress(ServerType::Game, "10.0.0.2", Source::Dns);
  Global::SetServerAddress(ServerType::Resource, "10.0.0.3", Source::DPlus);
  // Set last on purpose: the six checks that follow would show it if an unknown type overwrote one
  // of the three servers.
  Global::SetServerAddress(ServerType::Unknown, "10.0.0.4", Source::Dns);
  EXPECT_EQ(Global::GateAddress, "10.0.0.1");
  EXPECT_EQ(Global::GateAddressSource, Source::Cache);
  EXPECT_EQ(Global::GameAddress, "10.0.0.2");
  EXPECT_EQ(Global::GameAddressSource, Source::Dns);
  EXPECT_EQ(Global::ResourceAddress, "10.0.0.3");
  EXPECT_EQ(Global::ResourceAddressSource, Source::DPlus);

  // The gate keeps its host and port because they are needed to ask for everything else again, but
  // its address and source are forgotten like the others, so its walk starts afresh.
  Global::ResetAddress();
  EXPECT_EQ(Global::GateHost, "gate.example.test");
  EXPECT_EQ(Global::GatePort, 8443);
  EXPECT_EQ(Global::GameHost, "");
  // Back to -1, not 81: a port left behind would end up in the URL of the next game host.
  EXPECT_EQ(Global::GamePort, -1);
  EXPECT_EQ(Global::ResourceHost, "");
  EXPECT_EQ(Global::ResourcePostfix, "");
  for (Source source : {Global::GateAddressSource, Global::GameAddressSource, Global::ResourceAddressSource}) {
    EXPECT_EQ(source, Source::Unknown);
  }
  // The joined text is empty only if all three addresses are.
  EXPECT_EQ(Global::GateAddress + Global::GameAddress + Global::ResourceAddress, "");
}

TEST_F(GlobalTest, TheAddressSourceWalk) {
  // The domain matters only in the first step: an IP address ends the walk at once as `DomainIP`,
  // while a name goes on through `Cache`, `DPlus`, `Dns` and `DomainProxy`.
  EXPECT_EQ(Global::PeekNextAddressSource(Source::Unknown, "10.1.2.3"), Source::DomainIP);
  EXPECT_EQ(Global::PeekNextAddressSource(Source::Unknown, "::1"), Source::DomainIP);
  EXPECT_EQ(Global::PeekNextAddressSource(Source::Unknown, "gate.example.test"), Source::Cache);
  EXPECT_EQ(Global::PeekNextAddressSource(Source::Cache, "x"), Source::DPlus);
  EXPECT_EQ(Global::PeekNextAddressSource(Source::DPlus, "x"), Source::Dns);
  EXPECT_EQ(Global::PeekNextAddressSource(Source::Dns, "x"), Source::DomainProxy);
  // After an end point the answer is `Unknown`, which is also where a walk starts. A loop that
  // only fed the result back in would begin again, so callers have to ask `HasNextAddressSource`
  // first.
  for (Source last : {Source::DomainProxy, Source::DomainIP, Source::None}) {
    EXPECT_EQ(Global::PeekNextAddressSource(last, "anything"), Source::Unknown);
    EXPECT_FALSE(Global::HasNextAddressSource(last));
  }
  // A number without an enumerator, such as 99, also counts as having a next source; only the
  // three end points above do not.
  for (Source more : {Source::Unknown, Source::Cache, Source::DPlus, Source::Dns, static_cast<Source>(99)}) {
    EXPECT_TRUE(Global::HasNextAddressSource(more));
  }
  EXPECT_TRUE(Global::NeedCheckAddress(ServerType::Gate));
  EXPECT_TRUE(Global::NeedCheckAddress(ServerType::Resource));
  // The game server is used without a test request, which matches its empty check URL in the URL
  // test below.
  EXPECT_FALSE(Global::NeedCheckAddress(ServerType::Game));

  for (const char* ip : {"10.1.2.3", "::1", "[::1]", "2001:db8::7"}) EXPECT_TRUE(Global::IsIPAddress(ip)) << ip;
  // Short forms such as "10.1.2" and "1", which some address parsers accept, count as names here,
  // and so does an address with a space before it.
  for (const char* name : {"", "gate.example.test", "10.1.2", "1", "10.1.2.3.4", " 10.1.2.3"}) {
    EXPECT_FALSE(Global::IsIPAddress(name)) << name;
  }
}

TEST_F(GlobalTest, UrlFormsOfTheThreeServers) {
  EXPECT_EQ(Global::GateUrlOf("gate.example.test"), "https://gate.example.test/");
  // The port is written out even when it is the default one for https.
  Global::GatePort = 443;
  EXPECT_EQ(Global::GateUrlOf("gate.example.test"), "https://gate.example.test:443/");
  // 0 means no port, just as -1 does. It stays set for the rest of this test, which is why the
  // gate's check URL below has no port.
  Global::GatePort = 0;
  EXPECT_EQ(Global::GateUrlOf("10.0.0.1"), "https://10.0.0.1/");
  // An empty host is not refused: the result is a URL that names no server, so callers must check
  // the host themselves.
  EXPECT_EQ(Global::GateUrlOf(""), "https:///");
  // A bare IPv6 address from a resolver is bracketed; a bracketed one stays.
  EXPECT_EQ(Global::GateUrlOf("2001:db8::7"), "https://[2001:db8::7]/");
  EXPECT_EQ(Global::GateUrlOf("[::1]"), "https://[::1]/");

  EXPECT_EQ(Global::GameUrlOf("game.example.test"), "https://game.example.test/");
  Global::GameHost = "game.example.test", Global::GamePort = 81;
  EXPECT_EQ(Global::GameUrl(), "https://game.example.test:81/");

  EXPECT_EQ(Global::ResourceUrlOf("cdn.example.test"), "https://cdn.example.test/");
  // The postfix becomes a folder of the path, with a slash added on both sides.
  Global::ResourcePostfix = "res";
  EXPECT_EQ(Global::ResourceUrlOf("cdn.example.test"), "https://cdn.example.test/res/");
  Global::SvnVersion = 123;
  // Built from the resource URL of the candidate address, so it includes the postfix set above,
  // with `SvnVersion` as the query value.
  EXPECT_EQ(Global::GetCheckUrl(ServerType::Resource, "10.0.0.3"), "https://10.0.0.3/res/files.txt?v=123");
  EXPECT_EQ(Global::GetCheckUrl(ServerType::Gate, "10.0.0.1"), "https://10.0.0.1/Marzipan/ServerInfo");
  EXPECT_EQ(Global::GetCheckUrl(ServerType::Game, "10.0.0.2"), "");
}

TEST_F(GlobalTest, TheProxyFollowsTheAddressWalk) {
  AppConfig::ProxyAddress = "proxy.example.test:3128";
  EXPECT_EQ(Global::gameProxy(), engine::HttpProxy{"http://proxy.example.test:3128"});
  EXPECT_THAT(LogLines(), ::testing::Contains("proxy url: http://proxy.example.test:3128"));
  AppConfig::ProxyAddress = "other.example.test";
  EXPECT_EQ(Global::gameProxy(), engine::HttpProxy{"http://proxy.example.test:3128"}) << "made once, then kept";

  // Switching `UseProxy` off only hides the proxy from `GetProxy`; switching it on again brings it
  // back.
  Global::UseProxy = false;
  EXPECT_EQ(Global::GetProxy(), std::nullopt);
  Global::UseProxy = true;
  EXPECT_TRUE(Global::GetProxy().has_value());

  // A proxy exists at this point, but no walk has ended at `DomainProxy`, so each server is still
  // reached directly.
  EXPECT_FALSE(Global::ShouldUseProxy());
  for (ServerType type : {ServerType::Gate, ServerType::Game, ServerType::Resource, ServerType::Unknown}) {
    EXPECT_FALSE(Global::CanUseProxy(type));
    EXPECT_EQ(Global::GetProxyOfHost(type), std::nullopt);
  }
  // Only the gate's walk ends at the proxy. The game server follows it, while the resource server
  // depends on its own source and stays direct.
  Global::SetServerAddress(ServerType::Gate, "gate.example.test", Source::DomainProxy);
  Global::GameHost = "game.example.test";
  EXPECT_TRUE(Global::CanUseProxy(ServerType::Gate));
  EXPECT_TRUE(Global::CanUseProxy(ServerType::Game));
  EXPECT_FALSE(Global::CanUseProxy(ServerType::Resource));
  EXPECT_EQ(Global::GetProxyOfHost(ServerType::Gate), engine::HttpProxy{"http://proxy.example.test:3128"});
  Global::GameHost = "10.9.8.7";
  EXPECT_FALSE(Global::CanUseProxy(ServerType::Game)) << "an IP game host never goes through the proxy";
}

// Which servers go through the proxy, from where each walk ended: the gate
// and the resource server each by its own walk, the game server (unless its
// host is an address) when either of them did.
TEST_F(GlobalTest, TheProxyDecisionOfEachServer) {
  AppConfig::ProxyAddress = "proxy.example.test:3128";
  const std::optional<engine::HttpProxy> proxy = engine::HttpProxy{"http://proxy.example.test:3128"};
  // The last two rows show the exception: `shouldUse` is true because one walk ended at the proxy,
  // yet `gameUses` is false since the game host is an IPv4 or IPv6 address. The other rows with a
  // proxy give the game server the same answer as `shouldUse`.
  const struct {
    Source gate;
    Source resource;
    const char* gameHost;
    bool shouldUse, gateUses, resourceUses, gameUses;
  } cases[] = {
      {Source::Unknown, Source::Unknown, "game.example.test", false, false, false, false},
      {Source::Cache, Source::DPlus, "game.example.test", false, false, false, false},
      {Source::Dns, Source::DomainIP, "game.example.test", false, false, false, false},
      {Source::DomainProxy, Source::Dns, "game.example.test", true, true, false, true},
      {Source::Dns, Source::DomainProxy, "game.example.test", true, false, true, true},
      {Source::Unknown, Source::DomainProxy, "game.example.test", true, false, true, true},
      {Source::DomainProxy, Source::DomainProxy, "game.example.test", true, true, true, true},
      {Source::Dns, Source::DomainProxy, "10.9.8.7", true, false, true, false},
      {Source::DomainProxy, Source::Unknown, "2001:db8::7", true, true, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "gate " << static_cast<int>(c.gate) << ", resource "
                                      << static_cast<int>(c.resource) << ", game host " << c.gameHost);
    // Each row sets both sources and the game host, so no row depends on the one before it.
    Global::SetServerAddress(ServerType::Gate, "gate.example.test", c.gate);
    Global::SetServerAddress(ServerType::Resource, "cdn.example.test", c.resource);
    Global::GameHost = c.gameHost;
    EXPECT_EQ(Global::ShouldUseProxy(), c.shouldUse);
    // Only the first element names `std::pair`; the list's type is deduced from it and the other
    // braces convert to that type.
    for (const auto& [type, uses] : {std::pair{ServerType::Gate, c.gateUses},
                                     {ServerType::Resource, c.resourceUses},
                                     {ServerType::Game, c.gameUses},
                                     {ServerType::Unknown, false}}) {
      EXPECT_EQ(Global::CanUseProxy(type), uses) << "server type " << static_cast<int>(type);
      EXPECT_EQ(Global::GetProxyOfHost(type), uses ? proxy : std::nullopt) << "server type " << static_cast<int>(type);
    }
  }
}

TEST(GlobalProxy, NoProxyExistsWhileTheProxyAddressIsEmpty) {
  // This test has no fixture, so it restores the state itself. The scope covers only `Global`,
  // which is why `ProxyAddress` is saved and put back by hand.
  GlobalStateScope global;
  const std::string saved = AppConfig::ProxyAddress;
  AppConfig::ProxyAddress.clear();
  // Holds only if no proxy was made earlier in the process, because one that exists is kept even
  // when the setting is empty.
  EXPECT_EQ(Global::gameProxy(), std::nullopt);
  Global::SetServerAddress(ServerType::Resource, "cdn.example.test", Source::DomainProxy);
  // The walk asks for the proxy here, but with none to give the result is empty, not an error.
  EXPECT_EQ(Global::GetProxyOfHost(ServerType::Resource), std::nullopt);
  AppConfig::ProxyAddress = saved;
}

TEST_F(GlobalTest, SetGameProxySetsTheClientsDefaultProxy) {
  Global::SetGameProxy("http://127.0.0.1:3128");
  // The uri is taken over with the scheme it was given; unlike `AppConfig::ProxyAddress`, it
  // already carries one.
  EXPECT_EQ(engine::HttpSettings::DefaultProxy, engine::HttpProxy{"http://127.0.0.1:3128"});
  Global::SetGameProxy("");
  EXPECT_EQ(engine::HttpSettings::DefaultProxy, std::nullopt);
}

// A package-update link may be a web page or a store link; anything that
// reaches past a page is refused, and the warning says why.
TEST_F(GlobalTest, OpenUrlOpensWebPagesAndStoreLinksAndSaysWhyItRefusesTheRest) {
  const struct {
    const char* url;
    const char* warning;  // empty: opened
  } cases[] = {
      {"https://pkg.example.test/get?id=5", ""},
      {"market://details?id=com.example.game", ""},
      {"itms-apps://itunes.apple.com/app/id123456789", ""},
      {"itms-services://?action=download-manifest&url=https://pkg.example.test/app.plist", ""},
      {"appmarket://details?id=com.example.game", ""},
      {"file:///etc/passwd",
       "cannot open the page: URL with scheme \"file\" not opened: it names a file of the device"},
      {"javascript:alert(1)",
       "cannot open the page: URL with scheme \"javascript\" not opened: it runs a script of its own"},
      {"intent://details#Intent;scheme=market;end",
       "cannot open the page: URL with scheme \"intent\" not opened: it can start any part of any app"},
      {"data:text/html,<b>x</b>",
       "cannot open the page: URL with scheme \"data\" not opened: it carries a document "
       "of its own instead of naming a page"},
      {"content://com.example.provider/1",
       "cannot open the page: URL with scheme \"content\" not opened: it reads the data of another app"},
      {"vbscript:msgbox(1)",
       "cannot open the page: URL with scheme \"vbscript\" not opened: it runs a script of its own"},
      {"",
       "cannot open the page: URL not opened: it has no scheme; only web pages (http, https) and app-store links "
       "(market, itms-apps, ...) open"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    engine::UrlLaunchRecording recording;
    // The log keeps growing over the whole test, so the lines from earlier rows are counted here
    // and cut off below, leaving only what this call wrote.
    const std::size_t linesBefore = LogLines().size();
    Global::OpenURL(c.url, true, "title");
    std::vector<std::string> lines = LogLines();
    lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(linesBefore));
    if (*c.warning == '\0') {
      EXPECT_THAT(recording.Urls(), ::testing::ElementsAre(c.url));
      EXPECT_THAT(lines, ::testing::IsEmpty());
    } else {
      EXPECT_THAT(recording.Urls(), ::testing::IsEmpty());
      // The list must match exactly: a refusal writes one warning and nothing else.
      EXPECT_THAT(lines, ::testing::ElementsAre(c.warning));
    }
  }
}

TEST_F(GlobalTest, APageWhoseOpenerDoesNotStartIsReportedWithTheReason) {
  // The test depends on a failed program start being reported back, which the emulator does not
  // do.
  KESTREL_SKIP_UNDER_EMULATOR(engine::testing::kExecFailureNotReported);
  const engine::testing::TestFolder folder;
  // A path inside the test's own folder, where no such file was created, so starting it has to
  // fail.
  const std::string missing = (folder / "no-such-opener").string();
  // The opener program is a process-wide setting; the call returns the old one, which is put back
  // before the check so that later tests do not inherit the missing program.
  const std::string previous = engine::UrlLauncher::SetOpenerProgram(missing);
  Global::OpenURL("https://pkg.example.test/get?id=5");
  engine::UrlLauncher::SetOpenerProgram(previous);
  EXPECT_THAT(LogLines(),
              ::testing::Contains("cannot open the page: cannot start " + missing + ": No such file or directory"));
}

TEST_F(GlobalTest, DeviceIdentifierAndConfiguredGateHost) {
  EXPECT_EQ(Global::deviceIdentifier(), "device-0042");
  Configuration configuration;
  configuration.gateHost = "gate.team.test";
  Global::ApplyConfiguration(configuration);
  EXPECT_EQ(Global::GateHost, "gate.team.test");
}

TEST(GlobalStateScopeTest, PutsEveryFieldBackWhenItEnds) {
  const std::string host = Global::GateHost;
  {
    GlobalStateScope outer;
    Global::GateHost = "outer.test";
    {
      GlobalStateScope inner;
      Global::GateHost = "inner.test";
      // Emptying a container is a harsher change than assigning a text: the scope has to bring
      // back all 18 entries, not just the fields of simple types.
      Global::HintMessageCN_Hans.clear();
      Global::ResourceAddressSource = Source::Dns;
    }
    // The inner scope goes back to what it found when it began, the outer scope's value, and not
    // to the value from before both.
    EXPECT_EQ(Global::GateHost, "outer.test");
    EXPECT_EQ(Global::HintMessageCN_Hans.size(), 18U);
    EXPECT_EQ(Global::ResourceAddressSource, Source::Unknown);
  }
  EXPECT_EQ(Global::GateHost, host);
}

}  // namespace
}  // namespace Kestrel
