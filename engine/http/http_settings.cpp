#include "engine/http/http_settings.h"

namespace engine {

void HttpSettings::RestoreDefaults() {
  ConnectTimeout = std::chrono::seconds(20);
  MaxConnectionsPerServer = 4;
  KeepAlive = true;
  CookiesEnabled = true;
  DefaultProxy.reset();
  CaFile.clear();
  ConnectTo.clear();
}

}  // namespace engine
