#include "shell/net/http_manager_state_scope.h"

#include "shell/net/http_manager.h"

namespace Kestrel {

struct HttpManagerStateScope::Saved {
  int gateTimeout = HttpManager::GateTimeout;
  int fetchAddressTimeout = HttpManager::FetchAddressTimeout;
  int testAddressTimeout = HttpManager::TestAddressTimeout;
  int requestTimeout = HttpManager::RequestTimeout;
  int downloadTimeout = HttpManager::DownloadTimeout;
  HttpManager::ProxySources proxySources = HttpManager::InstalledSources();
};

HttpManagerStateScope::HttpManagerStateScope() : saved_(std::make_unique<Saved>()) {
  HttpManager::RestoreDefaults();
}

HttpManagerStateScope::~HttpManagerStateScope() {
  HttpManager::GateTimeout = saved_->gateTimeout;
  HttpManager::FetchAddressTimeout = saved_->fetchAddressTimeout;
  HttpManager::TestAddressTimeout = saved_->testAddressTimeout;
  HttpManager::RequestTimeout = saved_->requestTimeout;
  HttpManager::DownloadTimeout = saved_->downloadTimeout;
  HttpManager::InstallSources(std::move(saved_->proxySources));
}

}  // namespace Kestrel
