#include "apps/kestrel-devserver/http_services.h"

#include <memory>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "shell/crypto/data_decode.h"

namespace Kestrel::DevServer {
namespace {

std::unique_ptr<httplib::Server> MakeServer(const std::string& name, const std::filesystem::path& certificate,
                                            const std::filesystem::path& key) {
  if (certificate.empty()) return std::make_unique<httplib::Server>();
  auto server = std::make_unique<httplib::SSLServer>(certificate.c_str(), key.c_str());
  if (!server->is_valid()) {
    throw std::runtime_error("cannot start the " + name + " server: certificate " + certificate.string() + " or key " +
                             key.string() + " does not load");
  }
  return server;
}

std::string JoinAddresses(const std::vector<std::string>& addresses) {
  std::string joined;
  for (const auto& address : addresses) joined += (joined.empty() ? "" : ";") + address;
  return joined;
}

}  // namespace

LoopbackServer::LoopbackServer(std::string name, const std::filesystem::path& certificate,
                               const std::filesystem::path& key)
    : name_(std::move(name)), server_(MakeServer(name_, certificate, key)) {
  server_->set_tcp_nodelay(true);
  // Stop waits for idle keep-alive connections to time out: keep that short,
  // so SIGINT ends the server within a second while a shell holds a connection.
  server_->set_keep_alive_timeout(1);
}

LoopbackServer::~LoopbackServer() {
  Stop();
}

void LoopbackServer::Start(int port) {
  const bool bound =
      port == 0 ? (port_ = server_->bind_to_any_port("127.0.0.1")) > 0 : server_->bind_to_port("127.0.0.1", port);
  if (!bound) {
    throw std::runtime_error("cannot listen for the " + name_ + " on 127.0.0.1:" + std::to_string(port) +
                             " (port in use?)");
  }
  if (port != 0) port_ = port;
  listener_ = std::thread([this] { server_->listen_after_bind(); });
  // stop() is ignored until the accept loop runs.
  while (!server_->is_running()) std::this_thread::yield();
}

void LoopbackServer::Stop() {
  if (listener_.joinable()) {
    server_->stop();
    listener_.join();
  }
}

void AddGateRoutes(httplib::Server& server, const GateDocument& document, std::string gateKey, RequestLog log) {
  server.Post("/Marzipan/ServerInfo", [&document, gateKey = std::move(gateKey), log](const httplib::Request& request,
                                                                                     httplib::Response& response) {
    const std::string from = "gate: request from " + request.remote_addr + " (Mac \"" +
                             request.get_header_value("Mac") + "\", Host \"" + request.get_header_value("Host") + "\")";
    // The address fetcher proves a gate address with a bare Post and takes
    // any success status as a pass.
    if (!request.has_param("m") && request.body.empty()) {
      response.set_content("", "text/plain");
      log(from + ": 200, address probe");
      return;
    }
    if (!IsGateRequest(request.get_param_value("m"), gateKey)) {
      response.status = 400;
      response.set_content("the form field \"m\" is not the encrypted gate request\n", "text/plain");
      log(from + ": 400, the form field \"m\" does not decrypt to {} with the gate key");
      return;
    }
    std::string error;
    const auto text = document.Read(error);
    if (!text) {
      response.status = 500;
      response.set_content(error + "\n", "text/plain");
      log(from + ": 500, " + error);
      return;
    }
    response.set_content(DataDecode::EncryptLuaProto(*text, false, gateKey), "text/plain");
    log(from + ": 200, " + document.File().string());
  });
}

void AddCdnRoutes(httplib::Server& server, const std::filesystem::path& folder, RequestLog log, bool quietIndexPolls) {
  if (!server.set_mount_point("/", folder.string())) {
    throw std::runtime_error("cannot serve the CDN folder " + folder.string() + ": not a folder");
  }
  // The time stamp of the index last logged as served, for quiet polls.
  auto lastServed = std::make_shared<std::pair<std::mutex, std::filesystem::file_time_type>>();
  const auto index = folder / "files.txt";
  server.set_logger(
      [log, quietIndexPolls, lastServed, index](const httplib::Request& request, const httplib::Response& response) {
        if (quietIndexPolls && request.path == "/files.txt" && response.status == 200) {
          std::error_code error;
          const auto written = std::filesystem::last_write_time(index, error);
          const std::lock_guard lock(lastServed->first);
          if (!error && written == lastServed->second) return;
          lastServed->second = written;
        }
        log("cdn: " + request.method + " " + request.target + " -> " + std::to_string(response.status));
      });
}

void AddHttpDnsRoutes(httplib::Server& server, std::map<std::string, std::vector<std::string>> addresses,
                      std::string dnsKey, std::string accountId, RequestLog log) {
  server.Get("/d", [addresses = std::move(addresses), dnsKey = std::move(dnsKey), accountId = std::move(accountId),
                    log](const httplib::Request& request, httplib::Response& response) {
    // DecryptDNS answers empty text for a name it cannot decrypt.
    const std::string domain = DataDecode::DecryptDNS(request.get_param_value("dn"), dnsKey);
    if (domain.empty() || request.get_param_value("id") != accountId) {
      response.status = 400;
      response.set_content("dn must be EncryptDNS of a domain and id the account\n", "text/plain");
      log("httpdns: 400 for " + request.target);
      return;
    }
    const auto found = addresses.find(domain);
    const std::string answer = found == addresses.end() ? std::string() : JoinAddresses(found->second);
    response.set_content(answer.empty() ? std::string() : DataDecode::EncryptDNS(answer, dnsKey), "text/plain");
    log("httpdns: " + domain + " -> " + (answer.empty() ? "(unknown)" : answer));
  });
}

}  // namespace Kestrel::DevServer
