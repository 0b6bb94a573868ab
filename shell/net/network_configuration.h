#pragma once

namespace Kestrel {

struct Configuration;

// Puts the network layer on the build's configuration and the address state:
// the gate host into `Global`, the HTTPDNS service into `NetworkFetcher`, and
// the HTTP manager's proxies onto `Global`'s proxy decision (a script request
// that asks for the proxy gets the game proxy while `Global::UseProxy` is on;
// a resource download goes through it only while the resource address came
// from the proxy source). Main thread, once at start-up, after the
// configuration is applied to the core.
void ApplyNetworkConfiguration(const Configuration& configuration);

}  // namespace Kestrel
