#include "engine/http/testing/nginx_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

extern char** environ;

namespace engine::testing {
namespace {

// A loopback port nobody listens on right now.
int FreePort() {
  const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(probe);
  return ntohs(address.sin_port);
}

bool Accepts(int port) {
  const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  const bool connected = ::connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(probe);
  return connected;
}

}  // namespace

bool NginxServer::Installed() {
  return std::filesystem::exists(kProgram);
}

NginxServer::NginxServer(const std::filesystem::path& prefix, const std::filesystem::path& root,
                         const TestCertificates::Leaf& leaf, const std::string& serverName, Options options)
    : prefix_(prefix), port_(FreePort()) {
  std::filesystem::create_directories(prefix / "temp");
  const auto config = prefix / "nginx.conf";
  std::ofstream(config)
      << "worker_processes 1;\n"
         "master_process off;\n"
         "error_log stderr;\n"
         "events { worker_connections 256; }\n"
         "http {\n"
         "  log_format ranges escape=none '$uri|$http_range|$http_if_range|$status|$body_bytes_sent';\n"
      << "  log_format connections escape=none '$uri|$server_protocol|$connection';\n"
      << "  access_log " << (prefix / "access.log").string() << " ranges;\n"
      << "  access_log " << (prefix / "connections.log").string() << " connections;\n"
      << "  client_body_temp_path " << (prefix / "temp").string() << ";\n"
      << "  keepalive_requests 100000;\n"
      << "  server {\n"
      << "    listen 127.0.0.1:" << port_ << " ssl" << (options.http2 ? " http2" : "") << ";\n"
      << "    server_name " << serverName << ";\n"
      << "    ssl_certificate " << leaf.certificate.string() << ";\n"
      << "    ssl_certificate_key " << leaf.key.string() << ";\n"
      << "    root " << root.string() << ";\n"
      << "  }\n"
      << "}\n";
  std::vector<std::string> arguments = {kProgram,
                                        "-p",
                                        prefix.string(),
                                        "-c",
                                        config.string(),
                                        "-g",
                                        "daemon off; pid " + (prefix / "nginx.pid").string() + ";"};
  std::vector<char*> argv;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  if (::posix_spawn(&pid_, kProgram, nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
}

NginxServer::~NginxServer() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  ::waitpid(pid_, nullptr, 0);
}

bool NginxServer::WaitUntilListening() {
  for (int attempt = 0; attempt < 2000; ++attempt) {
    if (pid_ <= 0 || ::waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      return false;
    }
    if (Accepts(port_)) return true;
    ::usleep(5000);
  }
  return false;
}

namespace {

std::vector<std::string> LinesOf(const std::filesystem::path& file) {
  std::vector<std::string> lines;
  std::ifstream log(file);
  for (std::string line; std::getline(log, line);) lines.push_back(line);
  return lines;
}

}  // namespace

std::vector<std::string> NginxServer::Requests() const {
  return LinesOf(prefix_ / "access.log");
}

std::vector<std::string> NginxServer::Connections() const {
  return LinesOf(prefix_ / "connections.log");
}

}  // namespace engine::testing
