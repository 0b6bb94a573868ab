// Fuzz target for the HTTPDNS answer reader: whatever the service (or a
// spoofer) answers, in the clear or as cipher text, every candidate is an IP
// literal and there are never more than the limit.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "shell/net/network_fetcher.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  for (const bool encrypted : {false, true}) {
    const DPlusAnswer answer = ReadDPlusAnswer(body, encrypted, NetworkFetcher::_dplusKey);
    if (answer.candidates.size() > NetworkFetcher::MAX_DPLUS_CANDIDATES) std::abort();
    for (const auto& candidate : answer.candidates) {
      if (!Global::IsIPAddress(candidate)) std::abort();
    }
  }
  return 0;
}
