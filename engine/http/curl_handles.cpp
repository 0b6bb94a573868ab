#include "engine/http/curl_handles.h"

#include <mutex>

namespace engine::curl {

void EnsureGlobalInit() {
  // Process-wide and never undone: libcurl's global state must outlive every
  // handle, including those of clients destroyed during static teardown.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace engine::curl
