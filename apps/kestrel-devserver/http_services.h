#pragma once

#include <httplib.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "apps/kestrel-devserver/gate_document.h"

namespace Kestrel::DevServer {

// One line of the request log; called on the servers' connection threads,
// any number at once, so it must serialise its own output.
using RequestLog = std::function<void(const std::string& line)>;

// An HTTP or HTTPS server on 127.0.0.1 with its accept loop on a thread of
// its own. Handlers run on the server's connection threads. Stop (or the
// destructor) ends the accept loop and joins every connection thread; no
// handler runs after it returns.
class LoopbackServer {
 public:
  // Plain HTTP when `certificate` is empty.
  LoopbackServer(std::string name, const std::filesystem::path& certificate, const std::filesystem::path& key);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  httplib::Server& Routes() { return *server_; }
  // Binds `port` (0: any free port) and starts accepting. Throws
  // std::runtime_error naming the server and the port when the bind fails.
  void Start(int port);
  void Stop();
  int Port() const { return port_; }
  const std::string& Name() const { return name_; }

 private:
  std::string name_;
  std::unique_ptr<httplib::Server> server_;
  std::thread listener_;
  int port_ = 0;
};

// The gate: a Post on "/Marzipan/ServerInfo" whose form field "m" is the
// encrypted "{}" gets the gate document encrypted under `gateKey`; any other
// body gets 400, a document that does not read gets 500 with the reason. A
// Post without a body (the address fetcher's probe) gets 200 and no body.
void AddGateRoutes(httplib::Server& server, const GateDocument& document, std::string gateKey, RequestLog log);

// The resource server: the files below `folder` by path ("/files.txt",
// "/lua/Main.lua"...), whatever the query; nothing outside it. With
// `quietIndexPolls` an index served again unchanged is not logged again (a
// --live shell asks for it four times a second); each new index is.
void AddCdnRoutes(httplib::Server& server, const std::filesystem::path& folder, RequestLog log,
                  bool quietIndexPolls = false);

// The HTTPDNS service: "/d?dn=<EncryptDNS(domain)>&id=<account>" answers
// EncryptDNS of the domain's addresses joined by ";" under `dnsKey`; an
// unknown domain gets an empty answer, a name that does not decrypt or a
// wrong account 400.
void AddHttpDnsRoutes(httplib::Server& server, std::map<std::string, std::vector<std::string>> addresses,
                      std::string dnsKey, std::string accountId, RequestLog log);

}  // namespace Kestrel::DevServer
