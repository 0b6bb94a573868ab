#include "shell/launch/page/logo_page.h"
#include "shell/core/configuration.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <ostream>
#include <thread>

#include <nlohmann/json.hpp>

#include "engine/activity/recording_activity_bridge.h"
#include "engine/device/application.h"
#include "engine/device/url_launcher.h"
#include "engine/http/http_client_updater.h"
#include "engine/http/http_settings.h"
#include "engine/http/testing/connect_proxy.h"
#include "engine/http/testing/local_https_server.h"
#include "engine/http/testing/test_certificates.h"
#include "engine/raster/image.h"
#include "engine/raster/testing/frame_compare.h"
#include "engine/runtime/drivers.h"
#include "engine/runtime/runtime.h"
#include "engine/testing/step_until.h"
#include "engine/ui/atlas_sprite.h"
#include "engine/ui/pointer_input.h"
#include "engine/ui/text_label.h"
#include "engine/ui/ui_frame.h"
#include "engine/ui/view_camera.h"
#include "shell/core/controller.h"
#include "shell/core/core_state_scope.h"
#include "shell/core/message.h"
#include "shell/crypto/data_decode.h"
#include "shell/launch/page/launch_scenes.h"
#include "shell/launch/state/launch_test_support.h"
#include "shell/net/http_manager.h"
#include "shell/net/network_fetcher.h"
#include "shell/net/testing/scripted_resolver.h"
#include "shell/platform/thirdparty.h"
#include "shell/update/game_manager.h"

namespace {

using Json = nlohmann::json;
using Source = NetworkAddressSource;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* kGateDomain = "gate.kestrel.test";
// Loopback addresses the connect rules route to the test's gate servers.
constexpr const char* kGood = "127.0.0.21";
constexpr const char* kStalled = "127.0.0.22";
// A resource host given as an IP literal needs no address search.
constexpr const char* kResourceIp = "127.0.0.31";

// A gate reply with one "android" server set and one package entry for the
// build's channel 5; cases overwrite what they look at.
Json GateReply(const Json& serverSet = Json::object(), const Json& packageUpdate = Json::object()) {
  Json android = {{"Platform", "android"},
                  {"GameVersion", "1.5:1.10:1.10:345"},
                  {"GameServer", "game.kestrel.test:8100"},
                  {"Resource", kResourceIp},
                  {"Status", 0},
                  {"MaintainDesc", "停服维护，请稍后再来"}};
  for (const auto& [name, value] : serverSet.items()) android[name] = value;
  Json package = {{"ChannelID", 5},
                  {"UpdateLink", "https://packages.kestrel.test/kestrel.apk"},
                  {"update_remark", "新版本已发布"},
                  {"ButtonDesc", "前往下载"},
                  {"hintSwitch", 1}};
  for (const auto& [name, value] : packageUpdate.items()) package[name] = value;
  return {{"StatusCode", 0},
          {"ServerInfo", {{"ServerList", Json::array({android})}, {"PackageUpdate", Json::array({package})}}}};
}

std::string Encrypted(const std::string& text) {
  return DataDecode::EncryptLuaProto(text, false, Thirdparty::EntryP());
}

// What the gate server saw of one request.
struct SeenRequest {
  std::string method, path, contentType, mac, host, form;
};

// A gate server on loopback whose encrypted answer the test sets; it can hold
// its answers until the test lets them go.
class GateServer {
 public:
  explicit GateServer(const engine::testing::TestCertificates& certificates)
      : server_(certificates.LeafFor(kGateDomain)) {
    server_.Routes().Post("/Marzipan/ServerInfo", [this](const httplib::Request& request, httplib::Response& response) {
      std::unique_lock lock(mutex_);
      seen_.push_back({request.method, request.path, request.get_header_value("Content-Type"),
                       request.get_header_value("Mac"), request.get_header_value("Host"),
                       request.get_param_value("m")});
      changed_.notify_all();
      changed_.wait(lock, [this] { return !holding_; });
      response.status = status_;
      response.set_content(body_, "text/plain");
    });
    server_.Start();
  }
  // The server stops, and its handlers end, before the record they write to.
  ~GateServer() {
    Release();
    server_.Stop();
  }

  int Port() const { return server_.Port(); }
  void Answer(const Json& reply) { AnswerRaw(Encrypted(reply.dump())); }
  void AnswerRaw(std::string body, int status = 200) {
    const std::lock_guard lock(mutex_);
    body_ = std::move(body), status_ = status;
  }
  void Hold() {
    const std::lock_guard lock(mutex_);
    holding_ = true;
  }
  void Release() {
    const std::lock_guard lock(mutex_);
    holding_ = false;
    changed_.notify_all();
  }
  std::vector<SeenRequest> Seen() const {
    const std::lock_guard lock(mutex_);
    return seen_;
  }

 private:
  engine::testing::LocalHttpsServer server_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<SeenRequest> seen_;
  std::string body_;
  int status_ = 200;
  bool holding_ = false;
};

// A plain-HTTP HTTPDNS service on 127.0.0.1 that answers every query with
// one encrypted address.
class HttpDnsService {
 public:
  explicit HttpDnsService(std::string address) : answer_(DataDecode::EncryptDNS(address, NetworkFetcher::_dplusKey)) {
    server_.Get("/d", [this](const httplib::Request&, httplib::Response& response) {
      ++queries_;
      response.set_content(answer_, "text/plain");
    });
    // One answer per connection: the service goes down with the test while
    // the client still lives, and must not wait for an idle connection.
    server_.set_keep_alive_max_count(1);
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::yield();
  }
  ~HttpDnsService() {
    server_.stop();
    thread_.join();
  }
  std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }
  int Queries() const { return queries_; }

 private:
  httplib::Server server_;
  std::thread thread_;
  std::string answer_;
  int port_ = 0;
  std::atomic<int> queries_{0};
};

// The game scene on a fresh runtime of 640x360 pixels (the page's design at
// half scale), stepped by hand, with a gate server on loopback reached through
// the cached address `kGood`.
class LogoPageTest : public Kestrel::testing::LaunchTest {
 protected:
  LogoPageTest() {
    engine::UpdateEachFrame(*runtime, *client);
    engine::HttpSettings::RestoreDefaults();
    Kestrel::HttpManager::RestoreDefaults();
    NetworkFetcher::RestoreDefaults();
    engine::HttpSettings::CaFile = certificates.CaFile().string();
    Kestrel::HttpManager::GateTimeout = 1;
    Kestrel::HttpManager::TestAddressTimeout = 1;
    engine::HttpSettings::ConnectTo = {std::string(kGood) + ":443:127.0.0.1:" + std::to_string(gate.Port()),
                                       std::string(kStalled) + ":443:127.0.0.1:" + std::to_string(stalled.Port())};
    stalled.Hold();
    gate.Answer(GateReply());
    Global::GateHost = kGateDomain;
    Global::SetServerCache(ServerType::Gate, std::string(kGateDomain) + ";" + kGood);
    LogoPage::FirstEnter = true;
    Kestrel::AppConst::UpdateMode = true;
    Kestrel::AppConst::EnableLog = true;  // the core scope started from its default
    Kestrel::RegisterLaunchScenes(*runtime);
  }
  ~LogoPageTest() override {
    gate.Release();
    stalled.Release();
    runtime.reset();
    client.reset();
    LogoPage::FirstEnter = true;
    Kestrel::AppConst::UpdateMode = true;
    engine::Application::SetReachability(engine::NetworkReachability::LocalArea);
    engine::HttpSettings::RestoreDefaults();
    Kestrel::HttpManager::RestoreDefaults();
    NetworkFetcher::RestoreDefaults();
  }

  // Builds the scene and runs its first frame, in which the page starts. The
  // scene's fetcher asks `resolver` instead of the machine's resolver, so no
  // address search reaches the network.
  void Start() {
    auto built = Kestrel::BuildGameScene(*runtime);
    ASSERT_TRUE(built) << built.error();
    scene = *built;
    scene.fetcher->GetComponent<NetworkFetcher>()->Destroy();
    const auto fetcher = scene.fetcher->AddComponent<NetworkFetcher>(resolver);
    ASSERT_EQ(NetworkFetcher::Instance, fetcher.Get());
    scene.camera->GetComponent<engine::ViewCamera>()->SetScreenSize(640, 360);
    driver.Step(0);
    ASSERT_NE(Page(), nullptr);
  }

  LogoPage* Page() const { return LogoPage::Instance; }

  // Steps frames that take no game time until `done` holds, giving the
  // servers' threads a moment between frames; false when it never did.
  bool Settle(const std::function<bool()>& done) { return engine::testing::StepUntilInRealTime(driver, done, 0); }
  // Waits until the gate has answered as many requests as `count`, then
  // until the page has taken the answer in.
  bool SettleAfterGateRequests(std::size_t count) {
    const bool answered = Settle([&] { return gate.Seen().size() >= count && Client().InFlight() == 0; });
    driver.StepFrames(3, 0);
    return answered;
  }
  void Advance(double seconds) {
    // Whole frames of game time, with one more to run what fell due.
    const int frames = static_cast<int>(seconds * 60 + 0.5);
    driver.StepFrames(frames, 1.0 / 60);
  }
  engine::HttpClient& Client() { return *client; }

  engine::ObjectRef Node(const std::string& path) const { return scene.page->FindChild(path); }
  bool Shown(const std::string& path) const {
    auto node = Node(path);
    return node && node->IsActiveInHierarchy();
  }
  std::string Text(const std::string& path) const {
    auto node = Node(path);
    if (!node) return "<no node " + path + ">";
    return node->GetComponent<engine::TextLabel>()->Text();
  }
  std::string StatusLine() const { return Text("Panel/Progress"); }
  float Fill() const { return Node("Panel/ProgressBarBG/Bar")->GetComponent<engine::AtlasSprite>()->FillAmount(); }
  bool Click(const std::string& path) {
    auto* input = engine::PointerInput::Find();
    return input != nullptr && input->Click("LogoPage/" + path);
  }
  bool GameStarted() const { return scene.gameManager && scene.gameManager->IsActive(); }

  const std::shared_ptr<Kestrel::testing::ScriptedResolver> resolver =
      std::make_shared<Kestrel::testing::ScriptedResolver>();
  const Kestrel::CoreStateScope coreState;
  const Kestrel::ThirdpartyStateScope thirdpartyState;
  engine::RecordingActivityBridge activity;
  engine::UrlLaunchRecording urls;
  engine::testing::TestCertificates certificates;
  GateServer gate{certificates};
  GateServer stalled{certificates};
  std::unique_ptr<engine::HttpClient> client = std::make_unique<engine::HttpClient>();
  std::unique_ptr<engine::Runtime> runtime = std::make_unique<engine::Runtime>();
  engine::ManualDriver driver{*runtime};
  Kestrel::GameSceneObjects scene;
};

TEST_F(LogoPageTest, StartsWithItsBoxesHiddenTheVersionShownAndItsNamesRegistered) {
  engine::Screen::SetFullScreen(false);
  gate.Hold();
  Start();
  EXPECT_TRUE(engine::Screen::FullScreen());
  EXPECT_EQ(Text("Panel/Version"), "正式服V1.10-5");
  EXPECT_EQ(StatusLine(), "获取游戏网关服");
  EXPECT_FALSE(Shown("Panel/ProgressBarBG"));
  EXPECT_FALSE(Shown("Panel/MessageBox"));
  EXPECT_FALSE(Shown("Panel/QueryBox"));
  EXPECT_FLOAT_EQ(Fill(), 0);
  EXPECT_FALSE(scene.gameManager->IsActive());
  EXPECT_EQ(Controller::Instance()->ViewCommandNames(Page()),
            (std::vector<std::string>{"ErrorMessage", "UpdateExtract", "ResourceInited", "FileUpdated", "UpdateQuery",
                                      "IOErrorMessage", "UpdateMessage"}));
  EXPECT_FALSE(LogoPage::FirstEnter);
  EXPECT_THAT(LogLines(), Contains("Re-fetch gate network"));
  EXPECT_THAT(LogLines(), Contains(std::string("===================gate address: ") + kGood));
}

TEST_F(LogoPageTest, TheGateRequestIsAnEncryptedFormPostNamingTheDomainOnTheCachedAddress) {
  Start();
  ASSERT_TRUE(SettleAfterGateRequests(1));
  const std::vector<SeenRequest> seen = gate.Seen();
  ASSERT_EQ(seen.size(), 1U);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].path, "/Marzipan/ServerInfo");
  EXPECT_EQ(seen[0].contentType, "application/x-www-form-urlencoded");
  EXPECT_EQ(seen[0].mac, "device-0042");
  EXPECT_EQ(seen[0].host, kGateDomain);
  EXPECT_EQ(seen[0].form.size(), 24U) << "one cipher block in Base64";
  EXPECT_EQ(DataDecode::DecryptLuaProto(seen[0].form, false, Thirdparty::EntryP()), "{}");
  EXPECT_THAT(LogLines(), Contains(std::string("gate request url: https://") + kGood + "/Marzipan/ServerInfo"));
  EXPECT_EQ(Global::GameHost, "game.kestrel.test");
  EXPECT_EQ(Global::GamePort, 8100);
  EXPECT_EQ(Global::SvnVersion, 345);
  EXPECT_TRUE(Page()->IsServerHostOK());
  EXPECT_EQ(Global::ResourceAddressSource, Source::DomainIP);
}

// What a gate reply leads to, and what pressing the box's button then does.
struct PolicyCase {
  std::string name;
  Json serverSet;
  Json packageUpdate;
  std::int32_t minorVersion;
  bool updateMode;
  // What is on screen once the reply is in.
  std::string box;  // "MessageBox", "QueryBox" or empty
  std::string boxText;
  std::string buttonText;  // the message box's button
  std::string statusLine;
  bool serverHostOk;
  Source resourceSource;
  // The button pressed then (a path under the page, or empty), and after it.
  std::string press;
  bool serverHostOkAfter;
  std::vector<std::string> openedUrls;
  std::string sceneAfter;
};
// Shown by name in the test list, not as bytes.
void PrintTo(const PolicyCase& c, std::ostream* out) {
  *out << c.name;
}

class GatePolicy : public LogoPageTest, public ::testing::WithParamInterface<PolicyCase> {};

TEST_P(GatePolicy, ShowsWhatTheReplyAsksAndTheButtonDoesItsPart) {
  const PolicyCase& c = GetParam();
  AppConfig::MinorVersion = c.minorVersion;
  Kestrel::AppConst::UpdateMode = c.updateMode;
  gate.Answer(GateReply(c.serverSet, c.packageUpdate));
  Start();
  ASSERT_TRUE(SettleAfterGateRequests(1));

  for (const char* box : {"Panel/MessageBox", "Panel/QueryBox"}) {
    EXPECT_EQ(Shown(box), c.box == std::string(box).substr(6)) << box;
  }
  if (!c.box.empty()) EXPECT_EQ(Text("Panel/" + c.box + "/TXT_Message"), c.boxText);
  if (c.box == "MessageBox") EXPECT_EQ(Text("Panel/MessageBox/BTN_Confirm/Label"), c.buttonText);
  EXPECT_FALSE(Shown("Panel/MessageBox/BTN_Upload"));
  EXPECT_EQ(StatusLine(), c.statusLine);
  EXPECT_EQ(Page()->IsServerHostOK(), c.serverHostOk);
  EXPECT_EQ(Global::ResourceAddressSource, c.resourceSource);

  if (!c.press.empty()) {
    ASSERT_TRUE(Click(c.press));
    EXPECT_FALSE(Shown("Panel/" + c.box)) << "the box closes before its action";
    driver.StepFrames(2, 0);
  }
  EXPECT_EQ(urls.Urls(), c.openedUrls);
  EXPECT_EQ(runtime->ActiveSceneName(), c.sceneAfter);
  if (c.sceneAfter.empty()) EXPECT_EQ(Page()->IsServerHostOK(), c.serverHostOkAfter);
  Advance(LogoPage::MINIMUM_DISPLAY_SECONDS);
  Thirdparty::SetLoginData("channel-login-data");
  if (c.sceneAfter.empty()) EXPECT_EQ(GameStarted(), c.serverHostOkAfter);
}

const std::string kLink = "https://packages.kestrel.test/kestrel.apk";

INSTANTIATE_TEST_SUITE_P(
    Replies, GatePolicy,
    ::testing::Values(PolicyCase{"MaintenanceStopsTheRunAndItsButtonRestarts",
                                 {{"Status", 4}},
                                 {},
                                 10,
                                 true,
                                 "MessageBox",
                                 "停服维护，请稍后再来",
                                 "确定",
                                 "获取游戏网关服",
                                 false,
                                 Source::Unknown,
                                 "Panel/MessageBox/BTN_Confirm",
                                 false,
                                 {},
                                 "LoadingScene"},
                      PolicyCase{"MaintenanceWithAnotherDeviceOnTheWhiteList",
                                 {{"Status", 4}, {"ExtraData", R"({"WhiteList":"device-0007,device-0099"})"}},
                                 {},
                                 10,
                                 true,
                                 "MessageBox",
                                 "停服维护，请稍后再来",
                                 "确定",
                                 "获取游戏网关服",
                                 false,
                                 Source::Unknown,
                                 "",
                                 false,
                                 {},
                                 ""},
                      PolicyCase{"MaintenanceLetsAWhiteListedDeviceIn",
                                 {{"Status", 4}, {"ExtraData", R"({"WhiteList":"device-0007,device-0042"})"}},
                                 {},
                                 10,
                                 true,
                                 "",
                                 "",
                                 "",
                                 "获取游戏资源服",
                                 true,
                                 Source::DomainIP,
                                 "",
                                 true,
                                 {},
                                 ""},
                      PolicyCase{"ForcedPackageUpdateOpensThePackagePageAndStays",
                                 {{"GameVersion", "1.11:1.12:1.12:1"}},
                                 {},
                                 10,
                                 true,
                                 "MessageBox",
                                 "新版本已发布",
                                 "前往下载",
                                 "获取游戏网关服",
                                 false,
                                 Source::Unknown,
                                 "Panel/MessageBox/BTN_Confirm",
                                 false,
                                 {kLink},
                                 ""},
                      PolicyCase{"ForcedPackageUpdateOpensAStoreLink",
                                 {{"GameVersion", "1.11:1.12:1.12:1"}},
                                 {{"UpdateLink", "market://details?id=com.kestrel.game"}},
                                 10,
                                 true,
                                 "MessageBox",
                                 "新版本已发布",
                                 "前往下载",
                                 "获取游戏网关服",
                                 false,
                                 Source::Unknown,
                                 "Panel/MessageBox/BTN_Confirm",
                                 false,
                                 {"market://details?id=com.kestrel.game"},
                                 ""},
                      PolicyCase{"OptionalUpdateCancelledGoesOnToTheResourceServer",
                                 {{"GameVersion", "1.0:1.12:1.12:1"}},
                                 {},
                                 10,
                                 true,
                                 "QueryBox",
                                 "新版本已发布",
                                 "",
                                 "获取游戏网关服",
                                 false,
                                 Source::Unknown,
                                 "Panel/QueryBox/BTN_Cancel",
                                 true,
                                 {},
                                 ""},
                      PolicyCase{"OptionalUpdateConfirmedOpensThePackagePageAndStops",
                                 {{"GameVersion", "1.0:1.12:1.12:1"}},
                                 {},
                                 10,
                                 true,
                                 "QueryBox",
                                 "新版本已发布",
                                 "",
                                 "获取游戏网关服",
                                 false,
                                 Source::Unknown,
                                 "Panel/QueryBox/BTN_Confirm",
                                 false,
                                 {kLink},
                                 ""},
                      PolicyCase{"OptionalUpdateWithItsHintSwitchedOffIsNotOffered",
                                 {{"GameVersion", "1.0:1.12:1.12:1"}},
                                 {{"hintSwitch", 0}},
                                 10,
                                 true,
                                 "",
                                 "",
                                 "",
                                 "获取游戏资源服",
                                 true,
                                 Source::DomainIP,
                                 "",
                                 true,
                                 {},
                                 ""},
                      PolicyCase{"AnAppNewerThanTheServersUsesTheCheckServersThroughTheProxy",
                                 {{"GameVersion", "1.0:1.5:1.5:1"},
                                  {"ExtraData",
                                   R"({"CheckServer":"check.kestrel.test:9100","CheckCDN":"check-cdn.kestrel.test"})"}},
                                 {},
                                 10,
                                 true,
                                 "",
                                 "",
                                 "",
                                 "",
                                 true,
                                 Source::DomainProxy,
                                 "",
                                 true,
                                 {},
                                 ""},
                      PolicyCase{"UpdatingOffClearsTheStatusLineAndSeeksNoResourceServer",
                                 {},
                                 {},
                                 10,
                                 false,
                                 "",
                                 "",
                                 "",
                                 "",
                                 true,
                                 Source::Unknown,
                                 "",
                                 true,
                                 {},
                                 ""}),
    [](const auto& info) { return info.param.name; });

// A reply that sends the resource server through the proxy keeps that choice
// when the player declines the optional package: no address search follows,
// and the resource host stays the domain behind the proxy.
TEST_F(LogoPageTest, DecliningTheOptionalPackageKeepsTheGatesProxyChoice) {
  HttpDnsService dns("no-address.kestrel.test");
  NetworkFetcher::_dplusAddress = dns.Address();
  gate.Answer(GateReply({{"GameVersion", "1.0:1.12:1.12:1"},
                         {"Resource", "cdn.kestrel.test:res"},
                         {"ExtraData", R"({"OpenProxy":"1"})"}}));
  Start();
  ASSERT_TRUE(SettleAfterGateRequests(1));
  ASSERT_TRUE(Shown("Panel/QueryBox"));
  ASSERT_EQ(Global::ResourceAddressSource, Source::DomainProxy);

  ASSERT_TRUE(Click("Panel/QueryBox/BTN_Cancel"));
  EXPECT_TRUE(Page()->IsServerHostOK()) << "no resource address is sought";
  EXPECT_EQ(StatusLine(), "");
  driver.StepFrames(5, 0);
  EXPECT_EQ(dns.Queries(), 0);
  EXPECT_TRUE(resolver->Asked().empty());
  EXPECT_EQ(Global::ResourceAddressSource, Source::DomainProxy);
  EXPECT_EQ(Global::ResourceAddress, "cdn.kestrel.test");
  EXPECT_EQ(Global::GetProxyOfHost(ServerType::Resource), Global::gameProxy());
  Advance(LogoPage::MINIMUM_DISPLAY_SECONDS);
  Thirdparty::SetLoginData("channel-login-data");
  EXPECT_TRUE(GameStarted());
}

// When no source gives the gate an address that answers, the gate request
// goes to the domain itself through the game's proxy: the fetcher has set the
// gate's source to `DomainProxy` before the page builds the request.
TEST_F(LogoPageTest, TheGateRequestGoesThroughTheProxyWhenTheWalkEndsThere) {
  HttpDnsService dns("no-address.kestrel.test");
  NetworkFetcher::_dplusAddress = dns.Address();
  resolver->Answer({});
  Global::CleanServerCache(ServerType::Gate);
  engine::testing::ConnectProxy proxy(gate.Port());
  AppConfig::ProxyAddress = "127.0.0.1:" + std::to_string(proxy.Port());
  ASSERT_EQ(Global::gameProxy(), engine::HttpProxy{proxy.Address()});
  // A request that went around the proxy would reach the gate as well, and
  // never ask the machine's resolver.
  engine::HttpSettings::ConnectTo.push_back(std::string(kGateDomain) + ":443:127.0.0.1:" + std::to_string(gate.Port()));
  Start();
  ASSERT_TRUE(SettleAfterGateRequests(1));
  EXPECT_EQ(Global::GateAddressSource, Source::DomainProxy);
  EXPECT_EQ(Global::GateAddress, kGateDomain);
  EXPECT_EQ(dns.Queries(), 1);
  EXPECT_THAT(resolver->Asked(), ::testing::ElementsAre(kGateDomain));
  EXPECT_THAT(LogLines(), Contains(std::string("gate request url: https://") + kGateDomain + "/Marzipan/ServerInfo"));
  ASSERT_EQ(gate.Seen().size(), 1U);
  EXPECT_EQ(gate.Seen()[0].host, kGateDomain);
  // (The connect rule above names the tunnel's far end, so the proxy is asked
  // for 127.0.0.1 and the gate's port.)
  EXPECT_THAT(proxy.RequestLines(), ::testing::ElementsAre(::testing::StartsWith("CONNECT ")))
      << "the gate request went around the proxy";
  EXPECT_FALSE(Shown("Panel/MessageBox"));
  EXPECT_TRUE(Page()->IsServerHostOK());
}

TEST_F(LogoPageTest, CheckServersReplaceTheHostsOfTheReply) {
  gate.Answer(
      GateReply({{"GameVersion", "1.0:1.5:1.5:1"},
                 {"ExtraData", R"({"CheckServer":"check.kestrel.test:9100","CheckCDN":"check-cdn.kestrel.test"})"}}));
  Start();
  ASSERT_TRUE(SettleAfterGateRequests(1));
  EXPECT_EQ(Global::GameHost, "check.kestrel.test");
  EXPECT_EQ(Global::GamePort, 9100);
  EXPECT_EQ(Global::ResourceHost, "check-cdn.kestrel.test");
  EXPECT_EQ(Global::ResourceAddress, "check-cdn.kestrel.test");
}

// Replies that cannot be read: the gate's error box, nothing of the reply in
// the address state, and the box's button asks the gate again.
struct MalformedReply {
  std::string name;
  std::string body;  // as sent
};
// Shown by name in the test list, not as bytes.
void PrintTo(const MalformedReply& c, std::ostream* out) {
  *out << c.name;
}

class MalformedGateReply : public LogoPageTest, public ::testing::WithParamInterface<MalformedReply> {};

TEST_P(MalformedGateReply, ShowsTheGateErrorAndRetriesOnItsButton) {
  gate.AnswerRaw(GetParam().body);
  Start();
  ASSERT_TRUE(SettleAfterGateRequests(1));
  EXPECT_TRUE(Shown("Panel/MessageBox"));
  EXPECT_EQ(Text("Panel/MessageBox/TXT_Message"), "网关: 请求出错");
  EXPECT_EQ(Text("Panel/MessageBox/BTN_Confirm/Label"), "确认");
  EXPECT_EQ(Global::GameHost, "");
  EXPECT_EQ(Global::SvnVersion, 0);
  EXPECT_FALSE(Page()->IsServerHostOK());

  gate.Answer(GateReply());
  ASSERT_TRUE(Click("Panel/MessageBox/BTN_Confirm"));
  ASSERT_TRUE(SettleAfterGateRequests(2));
  EXPECT_EQ(gate.Seen().size(), 2U);
  EXPECT_FALSE(Shown("Panel/MessageBox"));
  EXPECT_TRUE(Page()->IsServerHostOK());
}

Json WithAndroid(const Json& change) {
  Json reply = GateReply();
  for (const auto& [name, value] : change.items()) reply["ServerInfo"]["ServerList"][0][name] = value;
  return reply;
}

INSTANTIATE_TEST_SUITE_P(
    Replies, MalformedGateReply,
    ::testing::Values(MalformedReply{"NotEncrypted", GateReply().dump()},
                      MalformedReply{"NotJson", Encrypted("ServerInfo: none")},
                      MalformedReply{"NoServerInfo", Encrypted(R"({"StatusCode":0})")},
                      MalformedReply{"NoAndroidEntry", Encrypted(WithAndroid({{"Platform", "ios"}}).dump())},
                      MalformedReply{"GameVersionNotNumbers",
                                     Encrypted(WithAndroid({{"GameVersion", "1.5:1.x:1.10:345"}}).dump())},
                      MalformedReply{"GameVersionTooShort", Encrypted(WithAndroid({{"GameVersion", "1.5"}}).dump())},
                      MalformedReply{"ExtraDataNotAnObject", Encrypted(WithAndroid({{"ExtraData", "[1,2]"}}).dump())},
                      MalformedReply{"ServerListNotAList", Encrypted(R"({"ServerInfo":{"ServerList":7}})")}),
    [](const auto& info) { return info.param.name; });

// The three conditions of the start, completed in every order: the game
// manager goes active with the last one and not before.
enum class Condition { Time, Server, Channel };
void PrintTo(Condition condition, std::ostream* out) {
  *out << (condition == Condition::Time ? "Time" : condition == Condition::Server ? "Server" : "Channel");
}

class ActivationOrder : public LogoPageTest, public ::testing::WithParamInterface<std::array<Condition, 3>> {};

TEST_P(ActivationOrder, TheLastConditionActivatesTheGameManager) {
  ASSERT_EQ(AppConfig::ChannelID, 5) << "a channel that waits for its login data";
  gate.Hold();
  Start();
  ASSERT_TRUE(Settle([&] { return gate.Seen().size() == 1; }));
  int done = 0;
  for (const Condition condition : GetParam()) {
    EXPECT_FALSE(GameStarted()) << done << " of 3 conditions met";
    switch (condition) {
      case Condition::Time:
        Advance(LogoPage::MINIMUM_DISPLAY_SECONDS);
        EXPECT_TRUE(Page()->IsTimeOK());
        break;
      case Condition::Server:
        gate.Release();
        ASSERT_TRUE(Settle([&] { return Page()->IsServerHostOK(); }));
        break;
      case Condition::Channel:
        Thirdparty::SetLoginData("channel-login-data");
        EXPECT_TRUE(Page()->IsChannelDataOk());
        break;
    }
    ++done;
  }
  EXPECT_TRUE(GameStarted());
}

INSTANTIATE_TEST_SUITE_P(EveryOrder, ActivationOrder,
                         ::testing::Values(std::array{Condition::Time, Condition::Server, Condition::Channel},
                                           std::array{Condition::Time, Condition::Channel, Condition::Server},
                                           std::array{Condition::Server, Condition::Time, Condition::Channel},
                                           std::array{Condition::Server, Condition::Channel, Condition::Time},
                                           std::array{Condition::Channel, Condition::Time, Condition::Server},
                                           std::array{Condition::Channel, Condition::Server, Condition::Time}),
                         [](const auto& info) {
                           std::string name;
                           for (const Condition condition : info.param) {
                             name += condition == Condition::Time     ? "Time"
                                     : condition == Condition::Server ? "Server"
                                                                      : "Channel";
                           }
                           return name;
                         });

TEST_F(LogoPageTest, TimeJustShortOfTheMinimumDoesNotStartTheGame) {
  Thirdparty::SetLoginData("channel-login-data");
  Start();
  ASSERT_TRUE(SettleAfterGateRequests(1));
  ASSERT_TRUE(Page()->IsServerHostOK());
  driver.StepFrames(119, 1.0 / 60);
  EXPECT_FALSE(GameStarted());
  driver.StepFrames(2, 1.0 / 60);
  EXPECT_TRUE(GameStarted());
}

// Which channels wait for their login data, and which pages ask for it.
struct ChannelCase {
  std::string name;
  std::int32_t channel;
  bool firstPageOfTheProcess;
  bool waits;
  bool asksForLogin;
};
// Shown by name in the test list, not as bytes.
void PrintTo(const ChannelCase& c, std::ostream* out) {
  *out << c.name;
}

class ChannelLogin : public LogoPageTest, public ::testing::WithParamInterface<ChannelCase> {};

TEST_P(ChannelLogin, WaitsOnlyWhereTheChannelBringsItsAccountBeforeTheUpdate) {
  const ChannelCase& c = GetParam();
  AppConfig::ChannelID = c.channel;
  LogoPage::FirstEnter = c.firstPageOfTheProcess;
  Start();
  ASSERT_TRUE(SettleAfterGateRequests(1));
  Advance(LogoPage::MINIMUM_DISPLAY_SECONDS);
  EXPECT_EQ(Page()->IsChannelDataOk(), !c.waits);
  EXPECT_EQ(GameStarted(), !c.waits);
  const auto calls = activity.Calls();
  const bool asked =
      std::any_of(calls.begin(), calls.end(), [](const auto& call) { return call.method == "DoSdkLogin"; });
  EXPECT_EQ(asked, c.asksForLogin);

  Thirdparty::SetLoginData("secret-login-token-7731");
  EXPECT_TRUE(GameStarted());
  for (const std::string& line : LogLines()) EXPECT_THAT(line, Not(HasSubstr("secret-login-token-7731")));
}

INSTANTIATE_TEST_SUITE_P(Channels, ChannelLogin,
                         ::testing::Values(ChannelCase{"OwnAccountFirstPageWaitsWithoutAsking", 5, true, true, false},
                                           ChannelCase{"OwnAccountAfterARestartAsksAndWaits", 5, false, true, true},
                                           ChannelCase{"LoginAfterTheUpdateDoesNotWait", 3, false, false, false},
                                           ChannelCase{"NoOwnAccountDoesNotWait", 1, false, false, false}),
                         [](const auto& info) { return info.param.name; });

TEST_F(LogoPageTest, AGateRequestFailingOnTheCachedAddressMovesSilentlyToTheNextSource) {
  HttpDnsService dns(kGood);
  NetworkFetcher::_dplusAddress = dns.Address();
  Global::SetServerCache(ServerType::Gate, std::string(kGateDomain) + ";" + kStalled);
  Start();
  // The cached address times out; HTTPDNS gives the good one, whose candidate
  // test and then gate request reach the good server.
  ASSERT_TRUE(SettleAfterGateRequests(2));
  EXPECT_EQ(stalled.Seen().size(), 1U);
  EXPECT_EQ(dns.Queries(), 1);
  EXPECT_EQ(Global::GateAddressSource, Source::DPlus);
  EXPECT_EQ(Global::GateAddress, kGood);
  EXPECT_FALSE(Shown("Panel/MessageBox")) << "a source left to try is not an error";
  EXPECT_TRUE(Page()->IsServerHostOK());
  const auto lines = LogLines();
  EXPECT_THAT(lines, Contains(std::string("gate request url: https://") + kStalled + "/Marzipan/ServerInfo"));
  EXPECT_THAT(lines, Contains(std::string("gate request url: https://") + kGood + "/Marzipan/ServerInfo"));
}

TEST_F(LogoPageTest, AnAddressFoundAfterThePageWentReachesNobody) {
  HttpDnsService dns(kGood);
  NetworkFetcher::_dplusAddress = dns.Address();
  Global::CleanServerCache(ServerType::Gate);
  Start();
  engine::SceneObject::DestroyNow(scene.page);
  ASSERT_EQ(LogoPage::Instance, nullptr);
  // The fetcher goes on: the candidate test reaches the gate and the address
  // is settled, but no gate request follows.
  ASSERT_TRUE(Settle([&] { return Global::GateAddressSource == Source::DPlus; }));
  driver.StepFrames(5, 0);
  EXPECT_EQ(Global::GateAddress, kGood);
  EXPECT_EQ(gate.Seen().size(), 1U) << "the candidate test only";
}

// Failures with no source left to try: the box names what failed, and its
// button runs the step again.
struct FailureCase {
  std::string name;
  std::function<void(GateServer& gate)> arrange;
  std::string shown;
};
// Shown by name in the test list, not as bytes.
void PrintTo(const FailureCase& c, std::ostream* out) {
  *out << c.name;
}

class LaunchFailure : public LogoPageTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(LaunchFailure, ShowsTheHintAndRetriesOnTheButton) {
  GetParam().arrange(gate);
  Start();
  ASSERT_TRUE(Settle([&] { return Shown("Panel/MessageBox"); }));
  EXPECT_EQ(Text("Panel/MessageBox/TXT_Message"), GetParam().shown);
  EXPECT_EQ(Text("Panel/MessageBox/BTN_Confirm/Label"), "确认");
  const std::size_t requestsBefore = gate.Seen().size();
  ASSERT_TRUE(Click("Panel/MessageBox/BTN_Confirm"));
  // The retry fails again the same way and shows the same box once more.
  ASSERT_TRUE(Settle([&] { return Shown("Panel/MessageBox"); }));
  EXPECT_EQ(Text("Panel/MessageBox/TXT_Message"), GetParam().shown);
  EXPECT_GE(gate.Seen().size(), requestsBefore);
  EXPECT_FALSE(Page()->IsServerHostOK());
}

INSTANTIATE_TEST_SUITE_P(NoSourceLeft, LaunchFailure,
                         ::testing::Values(FailureCase{"NoNetworkForTheGate",
                                                       [](GateServer&) {
                                                         engine::Application::SetReachability(
                                                             engine::NetworkReachability::None);
                                                       },
                                                       "网关: 无法连接到网络"},
                                           // The domain itself is an address, so no other source is left; the
                                           // server's certificate names the domain, not the address.
                                           FailureCase{"GateOnAnAddressItsCertificateDoesNotName",
                                                       [](GateServer&) { Global::GateHost = kGood; }, "网关: 请求出错"},
                                           FailureCase{"NoAddressForTheResourceServer",
                                                       [](GateServer& server) {
                                                         server.Answer(GateReply({{"Resource", ""}}));
                                                       },
                                                       "资源服务器: 无法连接到网络"}),
                         [](const auto& info) { return info.param.name; });

// Messages of the resource update, read back from the status line and the bar.
struct ProgressCase {
  std::string name;
  std::string message;
  std::string body;
  float fill;
  std::string statusLine;
};
// Shown by name in the test list, not as bytes.
void PrintTo(const ProgressCase& c, std::ostream* out) {
  *out << c.name;
}

class UpdateProgress : public LogoPageTest, public ::testing::WithParamInterface<ProgressCase> {};

TEST_P(UpdateProgress, ShowsTheBarAndTheStatusLine) {
  gate.Hold();
  Start();
  AppFacade::Instance()->SendMessageCommand(GetParam().message, GetParam().body);
  EXPECT_TRUE(Shown("Panel/ProgressBarBG"));
  EXPECT_FLOAT_EQ(Fill(), GetParam().fill);
  EXPECT_EQ(StatusLine(), GetParam().statusLine);
}

INSTANTIATE_TEST_SUITE_P(
    Messages, UpdateProgress,
    ::testing::Values(ProgressCase{"ExtractionUnderWay", "UpdateExtract", "3/120", 0.025f, "解压进度： 3/120"},
                      ProgressCase{"ExtractionDone", "UpdateExtract", "120/120", 1, "解压完成"},
                      ProgressCase{"ExtractionOfNothing", "UpdateExtract", "0/0", 1, "解压完成"},
                      ProgressCase{"ExtractionTextAsItIs", "UpdateExtract", "正在准备", 0, "正在准备"},
                      ProgressCase{"ExtractionPartsNotNumbers", "UpdateExtract", "a/b", 0, "a/b"},
                      ProgressCase{"DownloadUnderWay", "FileUpdated", "3|10|512|2048", 0.25f, "更新进度:3/10"},
                      ProgressCase{"DownloadDone", "FileUpdated", "10|10|2048|2048", 1, "更新完成"},
                      ProgressCase{"DownloadBeyondFourGigabytes", "FileUpdated", "1|2|3000000000|6000000000", 0.5f,
                                   "更新进度:1/2"},
                      ProgressCase{"DownloadTooFewFields", "FileUpdated", "1|2", 0, "获取游戏网关服"}),
    [](const auto& info) { return info.param.name; });

TEST_F(LogoPageTest, AnUpdateErrorShowsItsTextAndItsButtonRunsTheRetry) {
  gate.Hold();
  Start();
  int retries = 0;
  AppFacade::Instance()->SendMessageCommand("ErrorMessage", std::string("下载游戏文件: 请求处理超时"),
                                            [&] { ++retries; });
  EXPECT_TRUE(Shown("Panel/MessageBox"));
  EXPECT_EQ(Text("Panel/MessageBox/TXT_Message"), "下载游戏文件: 请求处理超时");
  EXPECT_EQ(Text("Panel/MessageBox/BTN_Confirm/Label"), "确认");

  // Pressed where the button is drawn: the box's centre is the screen's, the
  // button 100 design units (50 pixels) below it.
  auto* input = engine::PointerInput::Find();
  ASSERT_NE(input, nullptr);
  EXPECT_EQ(input->HitTest({320, 230}), Node("Panel/MessageBox/BTN_Confirm"));
  input->Press({320, 230});
  input->Release({320, 230});
  EXPECT_EQ(retries, 1);
  EXPECT_FALSE(Shown("Panel/MessageBox"));

  // An error without a retry only closes its box.
  AppFacade::Instance()->SendMessageCommand("ErrorMessage", std::string("出错"));
  ASSERT_TRUE(Click("Panel/MessageBox/BTN_Confirm"));
  EXPECT_FALSE(Shown("Panel/MessageBox"));
  EXPECT_EQ(retries, 1);
}

TEST_F(LogoPageTest, AWriteFailureShowsTheDiskHintAndItsButtonRestarts) {
  gate.Hold();
  Start();
  AppFacade::Instance()->SendMessageCommand("IOErrorMessage");
  EXPECT_EQ(Text("Panel/MessageBox/TXT_Message"), "磁盘空间不足，请确保设备有充足的存储空间");
  ASSERT_TRUE(Click("Panel/MessageBox/BTN_Confirm"));
  driver.Step(0);
  EXPECT_EQ(runtime->ActiveSceneName(), "LoadingScene");
}

TEST_F(LogoPageTest, TheSizeQuestionConfirmedAnswersTheGameManagerAndCancelledDoesNothing) {
  gate.Hold();
  Start();
  // The resource update's own manager, registered as start-up registers it;
  // it is extracting, so it logs the answer it did not ask for and goes on.
  auto manager = runtime->CreateObject("Updater")->AddComponent<Kestrel::GameManager>();
  AppFacade::Instance()->AddManager("GameManager", manager->Self());
  auto answers = [&] {
    const auto lines = LogLines();
    return std::count_if(lines.begin(), lines.end(),
                         [](const std::string& line) { return line.starts_with("update query answered in state "); });
  };

  AppFacade::Instance()->SendMessageCommand("UpdateQuery", std::string("12.5"));
  EXPECT_TRUE(Shown("Panel/QueryBox"));
  EXPECT_EQ(Text("Panel/QueryBox/TXT_Message"), "此次更新大小约为12.5MB\n是否开始下载？");
  ASSERT_TRUE(Click("Panel/QueryBox/BTN_Cancel"));
  EXPECT_FALSE(Shown("Panel/QueryBox"));
  EXPECT_EQ(answers(), 0);

  AppFacade::Instance()->SendMessageCommand("UpdateQuery", std::string("12.5"));
  ASSERT_TRUE(Click("Panel/QueryBox/BTN_Confirm"));
  EXPECT_FALSE(Shown("Panel/QueryBox"));
  EXPECT_EQ(answers(), 1);
}

TEST_F(LogoPageTest, TheUploadButtonOpensTheReportPageAndTheBoxStays) {
  gate.Hold();
  Start();
  Page()->ShowMessageBox("出错", "确认", {}, true);
  ASSERT_TRUE(Click("Panel/MessageBox/BTN_Upload"));
  EXPECT_TRUE(Shown("Panel/MessageBox"));
  ASSERT_EQ(urls.Urls().size(), 1U);
  EXPECT_EQ(urls.Urls()[0],
            "https://" + Kestrel::Configuration::Active().problemReportHost + "/wx/upload_question.html");
}

TEST_F(LogoPageTest, ResourceInitedRemovesThePageAndItsNames) {
  gate.Hold();
  Start();
  const LogoPage* page = Page();
  AppFacade::Instance()->SendMessageCommand("ResourceInited", std::string());
  EXPECT_EQ(LogoPage::Instance, nullptr);
  EXPECT_FALSE(scene.page);
  EXPECT_FALSE(Controller::Instance()->ViewCommandNames(page).has_value());
  AppFacade::Instance()->SendMessageCommand("UpdateMessage", std::string("after"));
  Thirdparty::SetLoginData("channel-login-data");  // no page listens any more
  driver.StepFrames(3, 0);
}

TEST_F(LogoPageTest, ProgressFromAWorkerThreadIsDrawnOnTheMainThreadInTheNextFrame) {
  gate.Hold();
  Start();
  std::thread worker([] {
    Kestrel::Message message("UpdateExtract", std::string("5/10"));
    Controller::Instance()->ExecuteCommand(message);
  });
  worker.join();
  EXPECT_FALSE(Shown("Panel/ProgressBarBG")) << "nothing is drawn from the worker";
  EXPECT_EQ(StatusLine(), "获取游戏网关服");
  driver.Step(0);
  EXPECT_TRUE(Shown("Panel/ProgressBarBG"));
  EXPECT_FLOAT_EQ(Fill(), 0.5f);
  EXPECT_EQ(StatusLine(), "解压进度： 5/10");
}

TEST_F(LogoPageTest, TheRestartSceneTakesTheGameManagerDownAndLoadsTheGameSceneAgain) {
  Thirdparty::SetLoginData("channel-login-data");
  runtime->LoadScene("GameScene");
  driver.Step(0);
  ASSERT_EQ(runtime->ActiveSceneName(), "GameScene");
  driver.Step(0);
  ASSERT_NE(Page(), nullptr);
  Page()->GameManager->KeepAliveAcrossLoads();  // as the started game manager does
  const engine::ObjectRef firstGameManager = Page()->GameManager;
  Page()->FinishServerHost();
  Advance(LogoPage::MINIMUM_DISPLAY_SECONDS);
  ASSERT_TRUE(firstGameManager->IsActive());

  Page()->RestartGame();
  driver.Step(0);
  EXPECT_EQ(runtime->ActiveSceneName(), "LoadingScene");
  EXPECT_EQ(LogoPage::Instance, nullptr);
  EXPECT_TRUE(firstGameManager) << "kept alive across the load";
  driver.StepFrames(5, 0.01);
  EXPECT_TRUE(firstGameManager) << "the restart waits its 0.1 s";
  EXPECT_EQ(runtime->ActiveSceneName(), "LoadingScene");
  driver.StepFrames(7, 0.01);
  EXPECT_FALSE(firstGameManager);
  EXPECT_EQ(runtime->ActiveSceneName(), "GameScene");
  driver.Step(0);
  ASSERT_NE(Page(), nullptr);
  EXPECT_FALSE(Page()->GameManager->IsActive());
  EXPECT_NE(Page()->GameManager, firstGameManager);
}

// The page in its maintenance state, compared with the reference frame under
// scenes/frames, with pixels worked out by hand from the art
// (make_launch_atlas.py) and the scene at half scale: design (x, y) is frame
// pixel (320 + x / 2, 180 - y / 2).
TEST_F(LogoPageTest, MaintenanceFrameMatchesItsReference) {
  gate.Answer(GateReply({{"Status", 4}, {"MaintainDesc", "服务器维护中"}}));
  Start();
  ASSERT_TRUE(SettleAfterGateRequests(1));
  ASSERT_TRUE(Shown("Panel/MessageBox"));
  engine::Image frame(640, 360);
  engine::RenderFrame(*runtime, *scene.camera->GetComponent<engine::ViewCamera>(), frame, {0, 0, 0, 255});

  const engine::Rgba8 night{24, 32, 56, 255}, gold{200, 160, 60, 255}, slate{40, 48, 72, 255};
  const engine::Rgba8 darkGreen{20, 90, 40, 255}, green{60, 170, 90, 255};
  struct Expected {
    int x, y;
    engine::Rgba8 colour;
  };
  const Expected pixels[] = {
      {0, 0, night},
      {639, 359, night},
      // The box: 640x320 design units, frame x 160..479, y 100..259; its
      // 6-unit border is 3 pixels.
      {160, 100, gold},
      {162, 102, gold},
      {163, 103, slate},
      {479, 259, gold},
      {159, 180, night},
      {480, 180, night},
      {170, 250, slate},
      // Its button: 200x64 units at design (0, -100), frame x 270..369,
      // y 214..245, with a 2-pixel border.
      {270, 214, darkGreen},
      {271, 245, darkGreen},
      {280, 230, green},
      {360, 220, green},
      // The progress bar stays hidden: only the backdrop under it.
      {200, 330, night},
  };
  for (const Expected& expected : pixels) {
    EXPECT_EQ(frame.At(expected.x, expected.y), expected.colour) << "pixel " << expected.x << ", " << expected.y;
  }
  EXPECT_TRUE(engine::testing::MatchesReferenceFrame(
      frame, std::string(KESTREL_SOURCE_DIR) + "/shell/launch/page/scenes/frames/maintenance.png", {2, 0}));
}

}  // namespace
