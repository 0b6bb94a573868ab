#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "engine/http/http_types.h"

namespace engine {

// The HTTP client's process-wide settings. Scripts and the shell may change
// them at any time on the main thread; a request reads them when it is sent,
// so a change applies to requests sent afterwards and not to those in flight.
struct HttpSettings {
  // Time allowed to establish a connection: TCP, the proxy tunnel and the TLS
  // handshake. Exceeding it ends a request as `ConnectionTimedOut`.
  static inline std::chrono::milliseconds ConnectTimeout{std::chrono::seconds(20)};

  // Simultaneous connections to one server (scheme, host and port); further
  // requests wait as `Queued`.
  static inline int MaxConnectionsPerServer = 4;

  // Whether a finished request leaves its connection open for the next one.
  static inline bool KeepAlive = true;

  // Whether cookies that servers set are kept and sent back, for the process.
  static inline bool CookiesEnabled = true;

  // The proxy of every request that does not choose its own; none by default.
  static inline std::optional<HttpProxy> DefaultProxy;

  // A PEM file of trusted CA certificates; empty trusts the system's store.
  // Peer and host name verification are always on, whatever this holds.
  static inline std::string CaFile;

  // Connection overrides for development and tests, each in the form
  // "HOST:PORT:ADDR:PORT": a request for HOST:PORT connects to ADDR:PORT
  // instead, while TLS still names and verifies HOST. An empty HOST or PORT
  // matches any; an empty ADDR or PORT keeps the original. IPv6 addresses go in
  // brackets. The first matching rule wins.
  static inline std::vector<std::string> ConnectTo;

  // Puts every setting back to its default (for tests).
  static void RestoreDefaults();
};

}  // namespace engine
