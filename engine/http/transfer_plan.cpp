#include "engine/http/transfer_plan.h"

#include <algorithm>
#include <cctype>

#include "engine/http/http_settings.h"
#include "engine/http/url.h"

namespace engine {
namespace {

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
           return std::tolower(x) == std::tolower(y);
         });
}

bool BreaksHeaderBlock(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

bool IsValidHeaderName(std::string_view name) {
  return !name.empty() && !BreaksHeaderBlock(name) && name.find_first_of(": \t") == std::string_view::npos;
}

std::string ProxyFor(const HttpRequest& request) {
  switch (request.GetProxyMode()) {
    case HttpRequest::ProxyMode::Direct:
      return {};
    case HttpRequest::ProxyMode::Through:
      return request.Proxy() ? request.Proxy()->address : std::string();
    case HttpRequest::ProxyMode::ProcessDefault:
      return HttpSettings::DefaultProxy ? HttpSettings::DefaultProxy->address : std::string();
  }
  return {};
}

void AppendEncoded(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (std::isalnum(byte) || c == '-' || c == '.' || c == '_' || c == '~') {
      out.push_back(c);
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 0x0F]);
    }
  }
}

}  // namespace

FormEncoding ChooseFormEncoding(const std::vector<HttpRequest::Field>& fields) {
  if (fields.empty()) return FormEncoding::None;
  const bool anyLong = std::any_of(fields.begin(), fields.end(), [](const HttpRequest::Field& field) {
    return CountCharacters(field.second) > kMultipartThreshold;
  });
  return anyLong ? FormEncoding::Multipart : FormEncoding::UrlEncoded;
}

std::string UrlEncodeForm(const std::vector<HttpRequest::Field>& fields) {
  std::string body;
  for (const auto& [name, value] : fields) {
    if (!body.empty()) body.push_back('&');
    AppendEncoded(body, name);
    body.push_back('=');
    AppendEncoded(body, value);
  }
  return body;
}

TransferPlanResult BuildTransferPlan(const HttpRequest& request, std::uint64_t id) {
  const std::string method(MethodToken(request.Method()));
  const auto fail = [&](const std::string& why) {
    return TransferPlanResult{std::nullopt, method + " " + request.Url() + " not sent: " + why};
  };
  UrlParseResult parsed = ParseUrl(request.Url());
  if (!parsed.url) return {std::nullopt, parsed.error};
  const ParsedUrl& url = *parsed.url;

  TransferPlan plan;
  plan.id = id;
  plan.shownUrl = request.Url();
  plan.method = request.Method();

  std::optional<std::string> hostHeader;
  bool hasExpect = false;
  bool hasContentType = false;
  for (const auto& [name, value] : request.Headers()) {
    if (!IsValidHeaderName(name)) return fail("bad header name \"" + name + "\"");
    if (BreaksHeaderBlock(value)) return fail("header \"" + name + "\" holds a line break or NUL");
    if (EqualsIgnoringCase(name, "Host")) hostHeader = value;
    if (EqualsIgnoringCase(name, "Expect")) hasExpect = true;
    if (EqualsIgnoringCase(name, "Content-Type")) hasContentType = true;
    // curl drops a header written "Name:" and sends an empty one written "Name;".
    plan.headerLines.push_back(value.empty() ? name + ";" : name + ": " + value);
  }
  // Without this curl holds a larger body back for up to a second, waiting for
  // a "100 Continue" that many servers never send.
  if (!hasExpect) plan.headerLines.emplace_back("Expect:");

  // An address from HTTPDNS or the resolver arrives as an IP-literal URL with
  // the domain in "Host": connect to that address, but request, send SNI for
  // and verify the certificate against the domain, so a wrong address cannot
  // pass for the server.
  std::string nameInUrl = url.host;
  plan.url = url.text;
  if (url.hostIsIpLiteral && hostHeader) {
    const std::string domain = HostHeaderName(*hostHeader);
    if (IsDomainName(domain)) {
      if (auto renamed = ReplaceUrlHost(url.text, domain)) {
        plan.url = std::move(*renamed);
        nameInUrl = domain;
      }
    }
  }
  std::vector<ConnectRule> rules;
  for (const auto& text : HttpSettings::ConnectTo) {
    ConnectRuleParseResult rule = ParseConnectRule(text);
    if (!rule.rule) return fail(rule.error);
    rules.push_back(std::move(*rule.rule));
  }
  const Endpoint target = ApplyConnectRules(rules, Endpoint{url.host, url.port});
  if (target != Endpoint{nameInUrl, url.port}) {
    plan.connectTo = nameInUrl + ":" + std::to_string(url.port) + ":" + target.host + ":" + std::to_string(target.port);
  }
  plan.serverKey = url.scheme + "://" + target.host + ":" + std::to_string(target.port);

  plan.proxy = ProxyFor(request);
  if (BreaksHeaderBlock(plan.proxy)) return fail("proxy address holds a line break or NUL");

  if (request.Method() != HttpMethod::Head) {
    plan.formEncoding = ChooseFormEncoding(request.Fields());
    plan.fields = request.Fields();
  }
  // A post without fields carries no form: curl would still label its empty
  // body as URL-encoded form data.
  if (request.Method() == HttpMethod::Post && plan.formEncoding == FormEncoding::None && !hasContentType) {
    plan.headerLines.emplace_back("Content-Type:");
  }
  plan.timeout = request.Timeout();
  plan.maxResponseSize = request.MaxResponseSize();
  plan.connectTimeout = HttpSettings::ConnectTimeout;
  plan.maxConnectionsPerServer =
      std::max(1, request.ConnectionLimit() > 0 ? request.ConnectionLimit() : HttpSettings::MaxConnectionsPerServer);
  plan.priority = request.Priority();
  plan.keepAlive = HttpSettings::KeepAlive;
  plan.cookies = HttpSettings::CookiesEnabled;
  plan.caFile = HttpSettings::CaFile;
  plan.reportsProgress = request.ReportsProgress();
  plan.bodyFile = request.BodyTarget();
  plan.group = request.Group();
  return {std::move(plan), {}};
}

}  // namespace engine
