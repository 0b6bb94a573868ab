#include "shell/net/host_resolver.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <stdexcept>

namespace Kestrel {
namespace {

class SystemResolver final : public HostResolver {
 public:
  std::vector<std::string> Lookup(const std::string& domain) override {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (const int error = ::getaddrinfo(domain.c_str(), nullptr, &hints, &found); error != 0) {
      throw std::runtime_error("cannot resolve " + domain + ": " + ::gai_strerror(error));
    }
    const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> owned(found, &::freeaddrinfo);
    std::vector<std::string> addresses;
    for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
      char text[INET6_ADDRSTRLEN] = {};
      const void* address = nullptr;
      if (entry->ai_family == AF_INET) {
        address = &reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr;
      } else if (entry->ai_family == AF_INET6) {
        address = &reinterpret_cast<const sockaddr_in6*>(entry->ai_addr)->sin6_addr;
      } else {
        continue;
      }
      if (::inet_ntop(entry->ai_family, address, text, sizeof text) == nullptr) continue;
      if (std::find(addresses.begin(), addresses.end(), text) == addresses.end()) addresses.emplace_back(text);
    }
    return addresses;
  }
};

}  // namespace

std::shared_ptr<HostResolver> SystemHostResolver() {
  return std::make_shared<SystemResolver>();
}

}  // namespace Kestrel
