// Runs the built kestrel-devserver as a real process on loopback and talks to
// each of its services with the shell's own HTTP client, ciphers and frame
// encodings, or with plain sockets.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <sstream>

#include "engine/device/application.h"
#include "engine/http/http_client.h"
#include "engine/http/http_settings.h"
#include "engine/http/testing/pump.h"
#include "engine/runtime/drivers.h"
#include "engine/runtime/runtime.h"
#include "engine/testing/step_until.h"
#include "shell/core/configuration.h"
#include "shell/crypto/byte_view.h"
#include "shell/crypto/data_decode.h"
#include "shell/crypto/md5.h"
#include "shell/crypto/testing/child_process.h"
#include "shell/launch/state/global.h"
#include "shell/net/http_manager_state_scope.h"
#include "shell/net/network_configuration.h"
#include "shell/net/network_fetcher.h"
#include "shell/net/socket/byte_buffer.h"

namespace {

using Kestrel::ByteBuffer;
using Kestrel::testing::ReadWholeFile;
using Kestrel::testing::RunChild;
using Kestrel::testing::TemporaryFolder;
using Kestrel::testing::WriteWholeFile;
using ::testing::HasSubstr;
using Bytes = std::vector<std::uint8_t>;

// Bounds that only a broken server reaches; nothing measures time.
constexpr int kReadyBoundMilliseconds = 20000;
constexpr int kSocketBoundMilliseconds = 10000;

// The dev server as a child process, its standard output read through a pipe.
class DevServerProcess {
 public:
  explicit DevServerProcess(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), KESTREL_DEVSERVER_BINARY);
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    const int spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    output_ = pipeEnds[0];
    if (spawned != 0) throw std::runtime_error("cannot start " + arguments[0]);
  }
  ~DevServerProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      Wait();
    }
    ::close(output_);
  }

  // Reads output until a line holds `text` (`times` times in all); false
  // when the process ends or the bound passes first.
  bool WaitForLine(std::string_view text, int times = 1) {
    return WaitUntil([&] { return Occurrences(text) >= times; });
  }
  // Reads output until `done()` holds; false when the process ends or the
  // bound passes first.
  bool WaitUntil(const std::function<bool()>& done) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReadyBoundMilliseconds);
    while (!done()) {
      pollfd readable{output_, POLLIN, 0};
      if (std::chrono::steady_clock::now() > giveUp || ::poll(&readable, 1, 100) < 0) return false;
      if ((readable.revents & (POLLIN | POLLHUP)) == 0) continue;
      char chunk[4096];
      const ssize_t got = ::read(output_, chunk, sizeof chunk);
      if (got <= 0) return false;
      seen_.append(chunk, static_cast<std::size_t>(got));
    }
    return true;
  }
  const std::string& Output() const { return seen_; }
  int Occurrences(std::string_view text) const {
    int count = 0;
    for (auto at = seen_.find(text); at != std::string::npos; at = seen_.find(text, at + text.size())) ++count;
    return count;
  }

  // Sends `signal` (0 sends none), reads the output to its end and answers
  // the exit status (-1 for anything but an exit).
  int StopWith(int signal) {
    if (signal != 0) ::kill(pid_, signal);
    // No line holds a NUL: this reads until the pipe closes.
    if (!WaitForLine(std::string(1, '\0'))) ::kill(pid_, SIGKILL);
    return Wait();
  }

 private:
  int Wait() {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  pid_t pid_ = -1;
  int output_ = -1;
  std::string seen_;
};

class DevServer : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::HttpSettings::RestoreDefaults();
    std::filesystem::create_directories(cdn_ / "lua" / "Logic");
    WriteWholeFile(cdn_ / "lua" / "Main.lua", "encrypted main script stand-in");
    WriteWholeFile(cdn_ / "lua" / "Logic" / "Game.lua", std::string(70000, 'g'));
    ASSERT_EQ(RunChild({KESTREL_PACK_BINARY, "index", cdn_.string()}), 0);
  }
  void TearDown() override {
    client_.reset();
    engine::HttpSettings::RestoreDefaults();
  }

  void Start(std::vector<std::string> extra = {}) {
    std::vector<std::string> arguments{"--cdn", cdn_.string(), "--state", state_.string()};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    server_ = std::make_unique<DevServerProcess>(arguments);
    ASSERT_TRUE(server_->WaitForLine("ready")) << server_->Output();
    network_ = nlohmann::json::parse(ReadWholeFile(state_ / "network.json"));
    engine::HttpSettings::CaFile = network_["caFile"].get<std::string>();
    engine::HttpSettings::ConnectTo = network_["connectTo"].get<std::vector<std::string>>();
  }

  int PortOf(const std::string& service) const {
    const std::string address = network_["services"][service].get<std::string>();
    const auto colon = address.find(':', address.find("127.0.0.1"));
    return std::stoi(address.substr(colon + 1));
  }

  engine::HttpRequestPtr Fetch(const engine::HttpRequestPtr& request) {
    EXPECT_TRUE(client_->Send(request));
    EXPECT_TRUE(engine::testing::PumpUntil(*client_, [&] { return request->IsDone(); })) << request->Url();
    return request;
  }
  engine::HttpRequestPtr Get(const std::string& url) { return Fetch(engine::HttpRequest::Create(url)); }

  engine::HttpRequestPtr PostGate(const std::string& m, bool withField = true) {
    auto request =
        engine::HttpRequest::Create("https://gate.kestrel.test/Marzipan/ServerInfo", engine::HttpMethod::Post);
    if (withField) request->AddField("m", m);
    request->AddHeader("Mac", "device-under-test");
    return Fetch(request);
  }
  std::string GateRequest() const { return DataDecode::EncryptLuaProto("{}", false, configuration_.entryP); }

  static int StatusOf(const engine::HttpRequestPtr& request) {
    return request->Response() != nullptr ? request->Response()->StatusCode() : -1;
  }
  static std::string BodyOf(const engine::HttpRequestPtr& request) {
    return request->Response() != nullptr ? request->Response()->BodyAsText() : std::string();
  }

  TemporaryFolder folder_;
  std::filesystem::path cdn_ = folder_.Path() / "cdn";
  std::filesystem::path state_ = folder_.Path() / "state";
  Kestrel::Configuration configuration_;  // the built-in values the server uses without --config
  std::unique_ptr<DevServerProcess> server_;
  nlohmann::json network_;
  std::unique_ptr<engine::HttpClient> client_ = std::make_unique<engine::HttpClient>();
};

TEST_F(DevServer, GateReplyDecryptsToTheGateFileAndFollowsItsEdits) {
  Start();
  const auto gateFile = state_ / "gate.json";
  const auto reply = PostGate(GateRequest());
  ASSERT_TRUE(reply->Succeeded()) << reply->ErrorText() << " " << BodyOf(reply);
  const std::string text = DataDecode::DecryptLuaProto(BodyOf(reply), false, configuration_.entryP);
  std::string expected = ReadWholeFile(gateFile);
  const std::string placeholder = "${GAME_PORT}";
  ASSERT_NE(expected.find(placeholder), std::string::npos);
  expected.replace(expected.find(placeholder), placeholder.size(), std::to_string(PortOf("game")));
  EXPECT_EQ(text, expected);
  const auto document = nlohmann::json::parse(text);
  EXPECT_EQ(document["ServerInfo"]["ServerList"][0]["GameServer"], "127.0.0.1:" + std::to_string(PortOf("game")));

  auto edited = nlohmann::json::parse(ReadWholeFile(gateFile));
  edited["ServerInfo"]["ServerList"][0]["Status"] = 4;
  edited["ServerInfo"]["ServerList"][0]["MaintainDesc"] = "back at noon";
  WriteWholeFile(gateFile, edited.dump(2));
  const auto maintenance =
      nlohmann::json::parse(DataDecode::DecryptLuaProto(BodyOf(PostGate(GateRequest())), false, configuration_.entryP));
  EXPECT_EQ(maintenance["ServerInfo"]["ServerList"][0]["Status"], 4);
  EXPECT_EQ(maintenance["ServerInfo"]["ServerList"][0]["MaintainDesc"], "back at noon");

  WriteWholeFile(gateFile, "{\"ServerInfo\": ");
  const auto broken = PostGate(GateRequest());
  EXPECT_EQ(StatusOf(broken), 500);
  EXPECT_THAT(BodyOf(broken), HasSubstr("gate.json"));
  // A restart on the broken file says so and serves on, so the file can be mended.
  client_.reset();  // its idle connections close before the server stops
  client_ = std::make_unique<engine::HttpClient>();
  EXPECT_EQ(server_->StopWith(SIGTERM), 0);
  Start();
  EXPECT_THAT(server_->Output(), HasSubstr("warning: the gate file " + gateFile.string() + " is not valid JSON"));
}

TEST_F(DevServer, GateRefusesAnyRequestButTheEncryptedEmptyOneAndPassesTheAddressProbe) {
  Start();
  const struct {
    const char* name;
    std::string m;
    bool withField;
  } cases[] = {
      {"empty field", "", true},
      {"not Base64", "not a request", true},
      {"another key", DataDecode::EncryptLuaProto("{}", false, "AnotherGateKey16"), true},
      {"another request", DataDecode::EncryptLuaProto("{\"a\":1}", false, configuration_.entryP), true},
      {"gzipped", DataDecode::EncryptLuaProto("{}", true, configuration_.entryP), true},
  };
  for (const auto& bad : cases) {
    EXPECT_EQ(StatusOf(PostGate(bad.m, bad.withField)), 400) << bad.name;
  }
  EXPECT_EQ(StatusOf(PostGate(GateRequest())), 200);
  // The address fetcher's probe: a Post with no fields at all, passed by any success status.
  const auto probe = PostGate("", false);
  EXPECT_TRUE(probe->Succeeded()) << StatusOf(probe);
  EXPECT_EQ(BodyOf(probe), "");
}

TEST_F(DevServer, CdnServesTheIndexAndFilesWhoseDigestsMatchIt) {
  Start();
  const auto index = Get("https://cdn.kestrel.test/files.txt?v=7");
  ASSERT_TRUE(index->Succeeded()) << index->ErrorText();
  EXPECT_EQ(BodyOf(index), ReadWholeFile(cdn_ / "files.txt"));
  std::istringstream lines(BodyOf(index));
  std::string line;
  int checked = 0;
  while (std::getline(lines, line)) {
    const auto first = line.find('|');
    const auto second = line.find('|', first + 1);
    const std::string path = line.substr(0, first);
    // Through the HTTPDNS answer's address, as the fetcher reaches it.
    const auto file = Get("https://127.0.0.2/" + path + "?v=7");
    ASSERT_TRUE(file->Succeeded()) << path << ": " << file->ErrorText();
    const std::string body = BodyOf(file);
    EXPECT_EQ(Kestrel::Crypto::Md5Hex(Kestrel::Crypto::AsBytes(body)), line.substr(first + 1, second - first - 1))
        << path;
    EXPECT_EQ(std::to_string(body.size()), line.substr(second + 1)) << path;
    ++checked;
  }
  EXPECT_EQ(checked, 2);
  EXPECT_EQ(StatusOf(Get("https://cdn.kestrel.test/lua/Missing.lua?v=7")), 404);

  // A path that climbs out of the folder, sent as it is (the shell's client
  // would fold the dots away): the gate file beside the folder stays unseen.
  httplib::SSLClient raw("127.0.0.1", PortOf("cdn"));
  raw.set_ca_cert_path(network_["caFile"].get<std::string>().c_str());
  raw.enable_server_certificate_verification(true);
  const auto climbed = raw.Get("/../state/gate.json");
  ASSERT_TRUE(climbed) << httplib::to_string(climbed.error());
  EXPECT_EQ(climbed->status, 404);
}

TEST_F(DevServer, HttpDnsAnswersDecryptToTheConfiguredAddresses) {
  Start({"--gate-address", "127.0.0.5", "--cdn-address", "127.0.0.6"});
  const std::string service = "http://127.0.0.1:" + std::to_string(PortOf("httpdns"));
  const auto ask = [&](const std::string& domain, const std::string& id) {
    return Get(service + "/d?dn=" + DataDecode::EncryptDNS(domain, configuration_.httpDnsKey) + "&id=" + id);
  };
  const std::map<std::string, std::string> answers{
      {"gate.kestrel.test", "127.0.0.5"}, {"cdn.kestrel.test", "127.0.0.6"}, {"elsewhere.kestrel.test", ""}};
  for (const auto& [domain, address] : answers) {
    const auto answer = ask(domain, configuration_.httpDnsAccountId);
    ASSERT_TRUE(answer->Succeeded()) << domain;
    EXPECT_EQ(DataDecode::DecryptDNS(BodyOf(answer), configuration_.httpDnsKey), address) << domain;
  }
  EXPECT_EQ(StatusOf(ask("gate.kestrel.test", "25")), 400);
  EXPECT_EQ(StatusOf(Get(service + "/d?dn=zz&id=" + configuration_.httpDnsAccountId)), 400);
}

// The shell's own address fetcher with the written configuration applied:
// the HTTPDNS answers pass the fetcher's test requests to the gate and the
// CDN, so both are found on their first network source.
TEST_F(DevServer, TheShellsAddressFetcherFindsTheGateAndTheCdnThroughItsHttpDns) {
  Start();
  Kestrel::Configuration loaded;
  ASSERT_FALSE(Kestrel::Configuration::LoadInto(loaded, state_ / "kestrel.json"));
  const engine::ApplicationEnvironmentScope device(engine::ApplicationEnvironment{
      engine::RuntimePlatform::LinuxDesktop, (folder_.Path() / "data").string(),
      (folder_.Path() / "persistent").string(), (folder_.Path() / "data/assets").string(), "device-0042"});
  const Kestrel::GlobalStateScope global;
  const Kestrel::HttpManagerStateScope timeouts;
  Kestrel::ApplyNetworkConfiguration(loaded);
  {
    engine::Runtime runtime;
    engine::ManualDriver driver(runtime);
    engine::ObjectRef object = runtime.CreateObject("NetworkFetcher");
    auto fetcher = object->AddComponent<NetworkFetcher>();
    const auto fetch = [&](ServerType type, const std::string& domain) {
      std::optional<std::string> answer;
      fetcher->FetchNextNetworkAddress(type, domain, NetworkAddressSource::Unknown,
                                       [&](const std::string& address) { answer = address; });
      engine::testing::StepUntilInRealTime(driver, [&] {
        client_->Update();
        return answer.has_value();
      });
      return answer;
    };
    EXPECT_EQ(fetch(ServerType::Gate, loaded.gateHost), "127.0.0.1");
    EXPECT_EQ(Global::GateAddressSource, NetworkAddressSource::DPlus);
    EXPECT_EQ(fetch(ServerType::Resource, "cdn.kestrel.test"), "127.0.0.2");
    EXPECT_EQ(Global::ResourceAddressSource, NetworkAddressSource::DPlus);
  }
  NetworkFetcher::RestoreDefaults();
}

// A blocking loopback client with a bound on every wait.
class FrameSocket {
 public:
  explicit FrameSocket(int port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~FrameSocket() { ::close(fd_); }
  bool Connected() const { return connected_; }

  void Send(const Bytes& bytes) {
    ASSERT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size()));
  }

  // Exactly `count` bytes, or fewer when the peer closes or the bound passes.
  Bytes Receive(std::size_t count) {
    Bytes bytes;
    while (bytes.size() < count) {
      pollfd readable{fd_, POLLIN, 0};
      if (::poll(&readable, 1, kSocketBoundMilliseconds) <= 0) break;
      std::uint8_t chunk[8192];
      const ssize_t got = ::recv(fd_, chunk, std::min(sizeof chunk, count - bytes.size()), 0);
      if (got <= 0) break;
      bytes.insert(bytes.end(), chunk, chunk + got);
    }
    return bytes;
  }
  Bytes ReceiveFrame() {
    const Bytes length = Receive(2);
    if (length.size() != 2) return {};
    return Receive(length[0] | (length[1] << 8));
  }
  bool PeerClosed() {
    pollfd readable{fd_, POLLIN, 0};
    std::uint8_t byte = 0;
    return ::poll(&readable, 1, kSocketBoundMilliseconds) > 0 && ::recv(fd_, &byte, 1, 0) == 0;
  }

 private:
  int fd_;
  bool connected_ = false;
};

// The wire frame, written out here rather than taken from the server's code.
Bytes Framed(const Bytes& body) {
  Bytes frame{static_cast<std::uint8_t>(body.size() % 256), static_cast<std::uint8_t>(body.size() / 256)};
  frame.insert(frame.end(), body.begin(), body.end());
  return frame;
}

Bytes Message(std::uint16_t id, const std::function<void(ByteBuffer&)>& payload = {}) {
  ByteBuffer buffer;
  buffer.WriteShort(id);
  if (payload) payload(buffer);
  return buffer.ToBytes();
}

TEST_F(DevServer, GameServerEchoesFramesExactlyAndRunsItsScriptedReplies) {
  Start();
  FrameSocket socket(PortOf("game"));
  ASSERT_TRUE(socket.Connected());

  // Echoes of every size class, including an empty payload and the largest frame.
  const std::vector<Bytes> echoes{
      Message(1),
      Message(1, [](ByteBuffer& b) { b.WriteString("héllo"), b.WriteDouble(2.5), b.WriteLong(-1); }),
      // 2 bytes of id, 4 of count: the largest body a frame can carry.
      Message(1, [](ByteBuffer& b) { b.WriteBuffer(std::string(65529, '\0')); }),
  };
  for (const auto& body : echoes) {
    const Bytes frame = Framed(body);
    // Split after the length's first byte: the server must wait for the rest.
    socket.Send(Bytes(frame.begin(), frame.begin() + 1));
    socket.Send(Bytes(frame.begin() + 1, frame.end()));
    EXPECT_EQ(socket.Receive(frame.size()), frame) << body.size() << " bytes";
  }

  // Two frames in one write get two answers, in order.
  Bytes twoGreetings = Framed(Message(2, [](ByteBuffer& b) { b.WriteString("Ada"); }));
  const Bytes second = Framed(Message(2, [](ByteBuffer& b) { b.WriteString("Lin"); }));
  twoGreetings.insert(twoGreetings.end(), second.begin(), second.end());
  socket.Send(twoGreetings);
  for (const auto& [name, count] : std::vector<std::pair<std::string, int>>{{"Ada", 1}, {"Lin", 2}}) {
    ByteBuffer reply(socket.ReceiveFrame());
    EXPECT_EQ(reply.ReadShort(), 2);
    EXPECT_EQ(reply.ReadString(), "Welcome to Kestrel, " + name + "!");
    EXPECT_EQ(reply.ReadInt(), count);
  }

  // The leaderboard: one reply per entry, best first, the asker among them.
  socket.Send(Framed(Message(4, [](ByteBuffer& b) { b.WriteString("Ada"); })));
  int lastScore = std::numeric_limits<int>::max();
  for (int rank = 1; rank <= 20; ++rank) {
    ByteBuffer entry(socket.ReceiveFrame());
    EXPECT_EQ(entry.ReadShort(), 4);
    EXPECT_EQ(entry.ReadInt(), rank);
    EXPECT_EQ(entry.ReadInt(), 20);
    const std::string name = entry.ReadString();
    EXPECT_EQ(name == "Ada", rank == 7) << rank << ": " << name;
    const int score = entry.ReadInt();
    EXPECT_LT(score, lastScore) << rank;
    lastScore = score;
  }

  socket.Send(Framed(Message(77)));
  ByteBuffer unknown(socket.ReceiveFrame());
  EXPECT_EQ(unknown.ReadShort(), 0xFFFF);
  EXPECT_EQ(unknown.ReadShort(), 77);

  socket.Send(Framed(Message(3)));
  ByteBuffer goodbye(socket.ReceiveFrame());
  EXPECT_EQ(goodbye.ReadShort(), 3);
  EXPECT_EQ(goodbye.ReadString(), "Goodbye");
}

TEST_F(DevServer, MalformedGameMessageClosesOnlyItsConnection) {
  Start();
  FrameSocket bad(PortOf("game"));
  FrameSocket good(PortOf("game"));
  // A greeting whose string length runs past the body.
  bad.Send(Framed({2, 0, 50, 0, 'x'}));
  EXPECT_TRUE(bad.PeerClosed());
  const Bytes frame = Framed(Message(1, [](ByteBuffer& b) { b.WriteInt(5); }));
  good.Send(frame);
  EXPECT_EQ(good.Receive(frame.size()), frame);
}

TEST_F(DevServer, WrittenConfigurationLoadsAndItsCaVerifiesEveryHttpsService) {
  Start();
  Kestrel::Configuration loaded;
  const auto error = Kestrel::Configuration::LoadInto(loaded, state_ / "kestrel.json");
  ASSERT_FALSE(error) << *error;
  EXPECT_EQ(loaded.gateHost, "gate.kestrel.test");
  EXPECT_EQ(loaded.httpDnsAddress, "127.0.0.1:" + std::to_string(PortOf("httpdns")));
  EXPECT_EQ(loaded.entryP, configuration_.entryP);
  EXPECT_EQ(std::filesystem::status(state_ / "kestrel.json").permissions() & std::filesystem::perms::others_read,
            std::filesystem::perms::none);

  // By name and by each HTTPDNS answer, as the address fetcher tries them.
  const std::vector<std::string> urls{"https://gate.kestrel.test/Marzipan/ServerInfo",
                                      "https://127.0.0.1/Marzipan/ServerInfo", "https://cdn.kestrel.test/files.txt?v=1",
                                      "https://127.0.0.2/files.txt?v=1"};
  for (const auto& url : urls) {
    const auto request = engine::HttpRequest::Create(url, engine::HttpMethod::Post);
    request->AddField("m", GateRequest());
    Fetch(request);
    EXPECT_EQ(request->State(), engine::RequestOutcome::Finished) << url << ": " << request->ErrorText();
    EXPECT_NE(StatusOf(request), -1) << url;
  }
  // Without the development CA the same names do not verify.
  engine::HttpSettings::CaFile.clear();
  for (const auto& url : urls) {
    EXPECT_NE(Get(url)->State(), engine::RequestOutcome::Finished) << url;
  }
}

TEST_F(DevServer, StopsCleanlyOnEitherSignalAndKeepsItsCaAcrossStarts) {
  for (const int signal : {SIGTERM, SIGINT}) {
    Start();
    const std::string ca = ReadWholeFile(network_["caFile"].get<std::string>());
    EXPECT_EQ(server_->StopWith(signal), 0) << server_->Output();
    EXPECT_THAT(server_->Output(), HasSubstr("stopped"));
    if (signal == SIGINT) continue;
    Start();
    EXPECT_EQ(ReadWholeFile(network_["caFile"].get<std::string>()), ca);
    EXPECT_EQ(server_->StopWith(SIGTERM), 0);
  }
}

// The demo packed by its build script, served by the dev server, and its
// scripts run against the game socket.
TEST_F(DevServer, DemoBuildsIntoACdnFolderAndExchangesItsMessages) {
  const auto demoCdn = folder_.Path() / "demo-cdn";
  ASSERT_EQ(RunChild({KESTREL_SOURCE_DIR "/examples/demo/build", "--pack", KESTREL_PACK_BINARY, "--config",
                      KESTREL_SOURCE_DIR "/config/kestrel.json", demoCdn.string()}),
            0);
  cdn_ = demoCdn;
  Start({"--gate-file", KESTREL_SOURCE_DIR "/examples/demo/gate.json"});

  const std::string index = BodyOf(Get("https://cdn.kestrel.test/files.txt?v=1"));
  for (const char* script : {"lua/Main.lua|", "lua/Logic/Game.lua|", "lua/Network.lua|", "demo.ravelin|"}) {
    EXPECT_THAT(index, HasSubstr(script));
  }
  const auto gate =
      nlohmann::json::parse(DataDecode::DecryptLuaProto(BodyOf(PostGate(GateRequest())), false, configuration_.entryP));
  EXPECT_EQ(gate["ServerInfo"]["ServerList"][0]["GameServer"], "127.0.0.1:" + std::to_string(PortOf("game")));

  // The shell's configuration from the dev server, with the CDN folder as the
  // data folder the update would have filled.
  auto shellConfiguration = nlohmann::json::parse(ReadWholeFile(state_ / "kestrel.json"));
  shellConfiguration["platform"] = "desktop";
  shellConfiguration["streamingAssetsFolder"] = demoCdn.string();
  WriteWholeFile(folder_.Path() / "demo.json", shellConfiguration.dump());
  const auto output = folder_.Path() / "demo.out";
  const int status =
      RunChild({KESTREL_LUA_BINARY, "--config", (folder_.Path() / "demo.json").string(),
                KESTREL_SOURCE_DIR "/apps/kestrel-devserver/tests/demo_exchange.lua", std::to_string(PortOf("game"))},
               Kestrel::testing::ChildFiles{"/dev/null", output, folder_.Path() / "demo.err"});
  const std::string printed = ReadWholeFile(output);
  EXPECT_EQ(status, 0) << printed << ReadWholeFile(folder_.Path() / "demo.err");
  std::size_t at = 0;
  for (const char* line :
       {"[demo] Main: scripts started", "[demo] Game.OnInitOK on GameManager", "[demo] panel DemoPanel ready",
        "[demo] Tap the button to talk to the game server", "[demo] played the click sound (click, 0.09 s)",
        "[demo] ConnectButton clicked", "[demo] connecting to 127.0.0.1:", "[demo] connected",
        "[demo] echo: ping from Newcomer, 42, 0.5", "[demo] greeting: Welcome to Kestrel, Newcomer! (greeting 1)",
        "[demo] leaderboard: 20 entries, Newcomer at 7", "[demo] goodbye: Goodbye", "[demo] exchange done",
        "[test] the list shows 1. Peregrine, 2. Gyrfalcon, 3. Merlin, 4. Hobby, 5. Saker, 6. Lanner, 7. Newcomer, "
        "8. Osprey, 9. Goshawk, 10. Harrier, 11. Buzzard, 12. Red Kite, 13. Eagle Owl, 14. Barn Owl",
        "[demo] quitting with 0"}) {
    const auto found = printed.find(line, at);
    ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line << "\n" << printed;
    at = found;
  }
}

// An editor's save: the new text written beside the file under another name
// (hidden, or a plain temporary one as `sed -i` makes) and renamed over it.
void SaveAsAnEditorDoes(const std::filesystem::path& file, const std::string& text,
                        const std::string& temporaryName = ".swp") {
  const auto temporary =
      file.parent_path() / (temporaryName == ".swp" ? "." + file.filename().string() + ".swp" : temporaryName);
  WriteWholeFile(temporary, text);
  std::filesystem::rename(temporary, file);
}

// --watch packs a game's source into an empty CDN folder at start and again
// after each edit, announcing each repack; only what changed is written, an
// editor's swap and temporary files are no edit and never reach the CDN, and
// an edit that does not pack leaves the CDN serving what it had.
TEST_F(DevServer, WatchRepacksTheSourceAfterEachEditAndKeepsTheCdnThroughOneThatDoesNotPack) {
  const auto source = folder_.Path() / "Demo";
  std::filesystem::create_directories(source / "lua" / "Logic");
  std::filesystem::create_directories(source / "panels");
  WriteWholeFile(source / "lua" / "Main.lua", "function Main() end\n");
  WriteWholeFile(source / "lua" / "Logic" / "Game.lua", "Game = {}\n");
  const std::string panel = R"({"name": "Panel", "components": [{"type": "WidgetPanel"}]})";
  WriteWholeFile(source / "panels" / "Panel.scene.json", panel);
  cdn_ = folder_.Path() / "empty-cdn";
  std::filesystem::create_directories(cdn_);
  Start({"--watch", source.string()});
  EXPECT_THAT(server_->Output(), HasSubstr("kestrel-devserver: packed " + source.string() + " into " + cdn_.string() +
                                           " (2 scripts, demo.ravelin; wrote lua/Logic/Game.lua, lua/Main.lua, "
                                           "demo.ravelin; index of 3 files)"));
  EXPECT_THAT(server_->Output(), HasSubstr("kestrel-devserver: watching " + source.string() + " for edits"));

  // The index as the CDN serves it, and each listed file checked against it.
  const auto servedIndex = [&] {
    const std::string index = BodyOf(Get("https://cdn.kestrel.test/files.txt?v=1"));
    std::istringstream lines(index);
    for (std::string line; std::getline(lines, line);) {
      const std::string name = line.substr(0, line.find('|'));
      const auto file = Get("https://cdn.kestrel.test/" + name + "?v=1");
      const std::vector<std::uint8_t> body =
          file->Response() != nullptr ? file->Response()->Body() : std::vector<std::uint8_t>{};
      EXPECT_EQ(line, name + "|" + Kestrel::Crypto::Md5Hex(body) + "|" + std::to_string(body.size()));
    }
    return index;
  };
  const std::string first = servedIndex();
  EXPECT_THAT(first, HasSubstr("lua/Main.lua|"));

  const struct {
    const char* name;
    std::function<void()> edit;
    std::string announced;
    bool indexChanges;
  } edits[] = {
      {"a script saved through a temporary file",
       [&] { SaveAsAnEditorDoes(source / "lua" / "Main.lua", "function Main() print(2) end\n", "sedX4b2Qa"); },
       "repacked after an edit of lua/Main.lua: wrote lua/Main.lua; index of 3 files", true},
      {"a script added", [&] { WriteWholeFile(source / "lua" / "Logic" / "Extra.lua", "Extra = {}\n"); },
       "repacked after an edit of lua/Logic/Extra.lua: wrote lua/Logic/Extra.lua; index of 4 files", true},
      {"a script removed", [&] { std::filesystem::remove(source / "lua" / "Logic" / "Extra.lua"); },
       "repacked after an edit of lua/Logic/Extra.lua: removed lua/Logic/Extra.lua; index of 3 files", true},
      // The README is not packed: no repack names it.
      {"a README beside the packed folders, then a save that changes nothing",
       [&] {
         WriteWholeFile(source / "README.md", "# notes\n");
         SaveAsAnEditorDoes(source / "lua" / "Main.lua", "function Main() print(2) end\n");
       },
       "repacked after an edit of lua/Main.lua: nothing in the CDN changed", false},
      {"a template with a typo",
       [&] {
         SaveAsAnEditorDoes(source / "panels" / "Panel.scene.json",
                            R"({"name": "Panel", "components": [{"type": "TextLable"}]})");
       },
       "the repack after an edit of panels/Panel.scene.json failed: " +
           (source / "panels" / "Panel.scene.json").string(),
       false},
      {"the template mended", [&] { SaveAsAnEditorDoes(source / "panels" / "Panel.scene.json", panel + " "); },
       "repacked after an edit of panels/Panel.scene.json: wrote demo.ravelin; index of 3 files", true},
  };
  std::string before = first;
  int announcements = 0;
  for (const auto& edit : edits) {
    SCOPED_TRACE(edit.name);
    edit.edit();
    ++announcements;
    ASSERT_TRUE(server_->WaitUntil([&] {
      return server_->Occurrences("kestrel-devserver: repacked after") +
                 server_->Occurrences("kestrel-devserver: the repack after") >=
             announcements;
    })) << server_->Output();
    EXPECT_THAT(server_->Output(), HasSubstr("kestrel-devserver: " + edit.announced)) << server_->Output();
    const std::string now = servedIndex();
    EXPECT_EQ(now != before, edit.indexChanges) << now;
    before = now;
  }
  EXPECT_THAT(before, ::testing::Not(HasSubstr(".swp")));
  EXPECT_THAT(server_->Output(), ::testing::Not(HasSubstr("README"))) << "only lua/ and panels/ are packed";
  EXPECT_THAT(server_->Output(), HasSubstr("TextLable")) << "the failure names the unknown type";
  for (const char* temporary : {".swp", "sedX4b2Qa"}) {
    EXPECT_THAT(server_->Output(), ::testing::Not(HasSubstr(temporary))) << "a temporary file is no edit";
  }
  EXPECT_EQ(server_->StopWith(SIGTERM), 0) << server_->Output();
}

TEST_F(DevServer, StartFailuresExitWithOneLineNamingTheFault) {
  const auto emptyCdn = folder_.Path() / "empty";
  std::filesystem::create_directories(emptyCdn);
  // A port another socket holds.
  const int taken = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(taken, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(taken, 1), 0);
  ASSERT_EQ(::getsockname(taken, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const std::string takenPort = std::to_string(ntohs(address.sin_port));
  const auto fifo = folder_.Path() / "fifo.json";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const struct {
    const char* name;
    std::vector<std::string> arguments;
    int status;
    std::string says;
  } cases[] = {
      {"no index", {"--cdn", emptyCdn.string(), "--state", state_.string()}, 1, "no files.txt"},
      {"gate address off loopback",
       {"--cdn", cdn_.string(), "--state", state_.string(), "--gate-address", "10.0.0.1"},
       1,
       "not a loopback IPv4 address: 10.0.0.1"},
      {"same addresses",
       {"--cdn", cdn_.string(), "--state", state_.string(), "--gate-address", "127.0.0.2"},
       1,
       "must differ"},
      {"no CDN folder", {"--state", state_.string()}, 2, "--cdn"},
      // It waited for ever for a writer.
      {"a configuration that is a FIFO",
       {"--cdn", cdn_.string(), "--state", state_.string(), "--config", fifo.string()},
       1,
       "cannot read configuration " + fifo.string() + ": not a regular file (a FIFO)"},
      {"gate port taken",
       {"--cdn", cdn_.string(), "--state", state_.string(), "--gate-port", takenPort},
       1,
       "cannot listen for the gate on 127.0.0.1:" + takenPort},
      {"game port taken",
       {"--cdn", cdn_.string(), "--state", state_.string(), "--game-port", takenPort},
       1,
       "cannot listen for the game server on 127.0.0.1:" + takenPort},
  };
  for (const auto& bad : cases) {
    DevServerProcess process(bad.arguments);
    process.WaitForLine("\n");
    EXPECT_EQ(process.StopWith(0), bad.status) << bad.name;
    EXPECT_THAT(process.Output(), HasSubstr(bad.says)) << bad.name;
  }
  ::close(taken);
}

}  // namespace
