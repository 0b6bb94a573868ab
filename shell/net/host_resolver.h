#pragma once

#include <memory>
#include <string>
#include <vector>

namespace Kestrel {

// The device's name resolver, behind an interface so that tests can make it
// slow, empty or failing.
//
// Threads: `Lookup` runs on a thread of its own, never the main thread, and
// may block for as long as the resolver takes; the caller may stop waiting
// and drop the answer, so an implementation must not touch anything but its
// own state. Throwing `std::exception` reports a failed lookup.
class HostResolver {
 public:
  virtual ~HostResolver() = default;
  // The addresses of `domain` in the resolver's order, each in its standard
  // text form ("10.0.0.1", "2001:db8::1").
  virtual std::vector<std::string> Lookup(const std::string& domain) = 0;
};

// The system resolver (getaddrinfo), IPv4 and IPv6, each address once.
std::shared_ptr<HostResolver> SystemHostResolver();

}  // namespace Kestrel
