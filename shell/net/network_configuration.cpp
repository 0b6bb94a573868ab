#include "shell/net/network_configuration.h"

#include "shell/core/configuration.h"
#include "shell/launch/state/global.h"
#include "shell/net/http_manager.h"
#include "shell/net/network_fetcher.h"

namespace Kestrel {

void ApplyNetworkConfiguration(const Configuration& configuration) {
  Global::ApplyConfiguration(configuration);
  NetworkFetcher::ApplyConfiguration(configuration);
  HttpManager::SetProxySources([] { return Global::GetProxy(); },
                               [] { return Global::GetProxyOfHost(ServerType::Resource); });
}

}  // namespace Kestrel
