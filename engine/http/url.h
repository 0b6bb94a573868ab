#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

// An absolute http or https URL, taken apart. Hosts keep the URL's form:
// lower case, IPv6 literals in brackets ("[::1]").
struct ParsedUrl {
  std::string text;    // the whole URL, normalised
  std::string scheme;  // "http" or "https"
  std::string host;
  int port = 0;  // the explicit port, else the scheme's default
  bool hostIsIpLiteral = false;
};

struct UrlParseResult {
  std::optional<ParsedUrl> url;
  std::string error;  // why `url` is empty, naming the input
};

// Accepts absolute http and https URLs only: anything else (no scheme, file:,
// ftp:, ...) is refused, so outside input cannot turn a request into a local
// file read.
UrlParseResult ParseUrl(std::string_view text);

// The same URL addressed to another host; the port stays as it was.
std::optional<std::string> ReplaceUrlHost(std::string_view url, std::string_view host);

// "1.2.3.4", "[::1]" or "::1".
bool IsIpLiteral(std::string_view host);

// A DNS name that may stand in a URL and be checked against a certificate:
// dot-separated labels of letters, digits and hyphens, not an IP literal.
bool IsDomainName(std::string_view name);

// The name part of a "Host" header value ("cdn.example.com:8443" gives
// "cdn.example.com"), lower-cased.
std::string HostHeaderName(std::string_view value);

struct Endpoint {
  std::string host;  // IPv6 in brackets
  int port = 0;

  friend bool operator==(const Endpoint&, const Endpoint&) = default;
};

// One "HOST:PORT:ADDR:PORT" override of where a connection goes.
struct ConnectRule {
  std::string host;                // empty matches any host
  std::optional<int> port;         // none matches any port
  std::string address;             // empty keeps the requested host
  std::optional<int> addressPort;  // none keeps the requested port
};

struct ConnectRuleParseResult {
  std::optional<ConnectRule> rule;
  std::string error;
};

ConnectRuleParseResult ParseConnectRule(std::string_view text);

// Where a connection for `requested` goes: the first rule that matches, else
// `requested` itself. Host names compare without regard to case.
Endpoint ApplyConnectRules(std::span<const ConnectRule> rules, const Endpoint& requested);

}  // namespace engine
