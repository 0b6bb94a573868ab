#include "engine/http/url.h"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <memory>

namespace engine {
namespace {

struct UrlHandleDeleter {
  void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlHandleDeleter>;

struct CurlStringDeleter {
  void operator()(char* text) const { curl_free(text); }
};
using CurlString = std::unique_ptr<char, CurlStringDeleter>;

std::optional<std::string> GetPart(CURLU* handle, CURLUPart part, unsigned flags = 0) {
  char* raw = nullptr;
  if (curl_url_get(handle, part, &raw, flags) != CURLUE_OK) return std::nullopt;
  CurlString owned(raw);
  return std::string(owned.get());
}

std::string Lower(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
           return std::tolower(x) == std::tolower(y);
         });
}

std::optional<int> ParsePort(std::string_view text) {
  int port = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
  if (error != std::errc() || end != text.data() + text.size() || port < 1 || port > 65535) return std::nullopt;
  return port;
}

struct HostField {
  std::string text;
  bool colonFollows = false;
};

// Takes one "HOST" or "[V6]" field and the colon after it off the front of `rest`.
std::optional<HostField> TakeHostField(std::string_view& rest) {
  std::string_view field;
  if (!rest.empty() && rest.front() == '[') {
    const auto close = rest.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    field = rest.substr(0, close + 1);
    rest.remove_prefix(close + 1);
  } else {
    field = rest.substr(0, rest.find(':'));
    rest.remove_prefix(field.size());
  }
  if (rest.empty()) return HostField{std::string(field), false};
  if (rest.front() != ':') return std::nullopt;
  rest.remove_prefix(1);
  return HostField{std::string(field), true};
}

}  // namespace

UrlParseResult ParseUrl(std::string_view text) {
  UrlHandle handle(curl_url());
  if (!handle) return {std::nullopt, "cannot parse URL \"" + std::string(text) + "\": out of memory"};
  const std::string input(text);
  if (const CURLUcode code = curl_url_set(handle.get(), CURLUPART_URL, input.c_str(), 0); code != CURLUE_OK) {
    return {std::nullopt, "cannot parse URL \"" + input + "\": " + curl_url_strerror(code)};
  }
  ParsedUrl url;
  url.scheme = Lower(GetPart(handle.get(), CURLUPART_SCHEME).value_or(""));
  if (url.scheme != "http" && url.scheme != "https") {
    return {std::nullopt, "cannot request \"" + input + "\": only http and https URLs are allowed"};
  }
  const auto host = GetPart(handle.get(), CURLUPART_HOST);
  if (!host || host->empty()) return {std::nullopt, "cannot parse URL \"" + input + "\": no host"};
  url.host = Lower(*host);
  const auto port = GetPart(handle.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  url.port = port ? ParsePort(*port).value_or(0) : 0;
  if (url.port == 0) return {std::nullopt, "cannot parse URL \"" + input + "\": bad port"};
  url.text = GetPart(handle.get(), CURLUPART_URL).value_or(input);
  url.hostIsIpLiteral = IsIpLiteral(url.host);
  return {std::move(url), {}};
}

std::optional<std::string> ReplaceUrlHost(std::string_view url, std::string_view host) {
  UrlHandle handle(curl_url());
  if (!handle) return std::nullopt;
  const std::string input(url);
  const std::string newHost(host);
  if (curl_url_set(handle.get(), CURLUPART_URL, input.c_str(), 0) != CURLUE_OK) return std::nullopt;
  if (curl_url_set(handle.get(), CURLUPART_HOST, newHost.c_str(), 0) != CURLUE_OK) return std::nullopt;
  return GetPart(handle.get(), CURLUPART_URL);
}

bool IsIpLiteral(std::string_view host) {
  std::string bare(host);
  if (bare.size() >= 2 && bare.front() == '[' && bare.back() == ']') bare = bare.substr(1, bare.size() - 2);
  unsigned char address[16];
  return inet_pton(AF_INET, bare.c_str(), address) == 1 || inet_pton(AF_INET6, bare.c_str(), address) == 1;
}

bool IsDomainName(std::string_view name) {
  if (name.empty() || name.size() > 253 || IsIpLiteral(name)) return false;
  std::size_t labelStart = 0;
  for (std::size_t at = 0; at <= name.size(); ++at) {
    if (at == name.size() || name[at] == '.') {
      const std::string_view label = name.substr(labelStart, at - labelStart);
      if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
      labelStart = at + 1;
      continue;
    }
    const auto c = static_cast<unsigned char>(name[at]);
    if (!std::isalnum(c) && c != '-') return false;
  }
  return true;
}

std::string HostHeaderName(std::string_view value) {
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  if (!value.empty() && value.front() == '[') {
    const auto close = value.find(']');
    return Lower(value.substr(0, close == std::string_view::npos ? value.size() : close + 1));
  }
  return Lower(value.substr(0, value.find(':')));
}

ConnectRuleParseResult ParseConnectRule(std::string_view text) {
  const auto fail = [&](std::string_view why) {
    return ConnectRuleParseResult{std::nullopt, "bad connect-to rule \"" + std::string(text) +
                                                    "\": " + std::string(why) + " (expected HOST:PORT:ADDR:PORT)"};
  };
  std::string_view rest = text;
  ConnectRule rule;
  const auto host = TakeHostField(rest);
  if (!host || !host->colonFollows) return fail("bad host");
  rule.host = Lower(host->text);
  const std::string_view port = rest.substr(0, rest.find(':'));
  if (port.size() == rest.size()) return fail("too few fields");
  rest.remove_prefix(port.size() + 1);
  if (!port.empty()) {
    rule.port = ParsePort(port);
    if (!rule.port) return fail("bad port");
  }
  const auto address = TakeHostField(rest);
  if (!address) return fail("bad address");
  if (!address->colonFollows) return fail("too few fields");
  rule.address = Lower(address->text);
  if (rest.find(':') != std::string_view::npos) return fail("too many fields");
  if (!rest.empty()) {
    rule.addressPort = ParsePort(rest);
    if (!rule.addressPort) return fail("bad address port");
  }
  return {std::move(rule), {}};
}

Endpoint ApplyConnectRules(std::span<const ConnectRule> rules, const Endpoint& requested) {
  for (const auto& rule : rules) {
    if (!rule.host.empty() && !EqualsIgnoringCase(rule.host, requested.host)) continue;
    if (rule.port && *rule.port != requested.port) continue;
    return Endpoint{rule.address.empty() ? requested.host : rule.address, rule.addressPort.value_or(requested.port)};
  }
  return requested;
}

}  // namespace engine
