#include "shell/net/http_manager_state_scope.h"

#include <gtest/gtest.h>

#include "shell/net/http_manager.h"

namespace Kestrel {
namespace {

TEST(HttpManagerStateScopeTest, StartsFromTheDefaultsAndPutsTheSettingsBack) {
  const auto proxy = [] { return std::optional<HttpProxy>(HttpProxy{"proxy.kestrel.test:8080"}); };
  HttpManager::RequestTimeout = 7;
  HttpManager::SetProxySources(proxy, nullptr);
  {
    HttpManagerStateScope scope;
    EXPECT_EQ(HttpManager::RequestTimeout, 60);
    EXPECT_FALSE(HttpManager::InstalledSources().script);
    HttpManager::DownloadTimeout = 1;
    HttpManager::SetProxySources(nullptr, proxy);
  }
  EXPECT_EQ(HttpManager::RequestTimeout, 7);
  EXPECT_EQ(HttpManager::DownloadTimeout, 180);
  ASSERT_TRUE(HttpManager::InstalledSources().script);
  EXPECT_EQ(HttpManager::InstalledSources().script()->address, "proxy.kestrel.test:8080");
  EXPECT_FALSE(HttpManager::InstalledSources().resource);
  HttpManager::RestoreDefaults();
}

}  // namespace
}  // namespace Kestrel
