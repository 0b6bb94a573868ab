#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/http/testing/test_certificates.h"

// nginx, the production web server, serving a folder over HTTPS on a
// loopback port with a test CA's certificate: one process in the
// foreground, no service set up, started and stopped by its owner. Each
// request is logged as "uri|Range|If-Range|status|body bytes".
//
// Threads: any one thread; the server is a child process.
namespace engine::testing {

class NginxServer {
 public:
  static constexpr const char* kProgram = "/usr/sbin/nginx";
  // Whether nginx is installed (Debian package nginx-light).
  static bool Installed();

  struct Options {
    bool http2 = false;  // offer HTTP/2 by ALPN besides HTTP/1.1
  };
  // Working files go below `prefix`; `root` is what it serves.
  NginxServer(const std::filesystem::path& prefix, const std::filesystem::path& root,
              const TestCertificates::Leaf& leaf, const std::string& serverName, Options options);
  NginxServer(const std::filesystem::path& prefix, const std::filesystem::path& root,
              const TestCertificates::Leaf& leaf, const std::string& serverName)
      : NginxServer(prefix, root, leaf, serverName, Options{}) {}
  ~NginxServer();
  NginxServer(const NginxServer&) = delete;
  NginxServer& operator=(const NginxServer&) = delete;

  // Waits until it accepts connections; false when it exited or never does.
  bool WaitUntilListening();
  int Port() const { return port_; }
  // The log line of each request answered so far.
  std::vector<std::string> Requests() const;
  // "uri|protocol|connection number" of each request answered so far.
  std::vector<std::string> Connections() const;

 private:
  std::filesystem::path prefix_;
  int port_;
  pid_t pid_ = -1;
};

}  // namespace engine::testing
