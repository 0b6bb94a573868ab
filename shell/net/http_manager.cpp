#include "shell/net/http_manager.h"

#include <chrono>

#include "engine/http/url.h"
#include "engine/runtime/log.h"
#include "shell/net/request_wait.h"

namespace Kestrel {
namespace {

// Installed once at start-up by the layer that owns the address state.
HttpManager::ProxySources& InstalledProxySources() {
  static HttpManager::ProxySources sources;
  return sources;
}

// The source's proxy, or explicitly direct when it gives none (or is not
// installed): this overrides the client's default proxy either way.
void UseProxyOf(HttpRequest& request, const HttpManager::ProxySource& source) {
  const std::optional<HttpProxy> proxy = source ? source() : std::nullopt;
  if (proxy && !proxy->address.empty()) {
    request.SetProxy(*proxy);
  } else {
    request.SetNoProxy();
  }
}

std::chrono::milliseconds SecondsSetting(int seconds) {
  return std::chrono::seconds(seconds);
}

}  // namespace

void HttpManager::SetProxySources(ProxySource script, ProxySource resource) {
  InstalledProxySources() = {std::move(script), std::move(resource)};
}

HttpManager::ProxySources HttpManager::InstalledSources() {
  return InstalledProxySources();
}

void HttpManager::InstallSources(ProxySources sources) {
  InstalledProxySources() = std::move(sources);
}

void HttpManager::RestoreDefaults() {
  GateTimeout = 6;
  FetchAddressTimeout = 3;
  TestAddressTimeout = 5;
  RequestTimeout = 60;
  DownloadTimeout = 180;
  InstalledProxySources() = {};
}

HttpManager::HttpManager() = default;
HttpManager::~HttpManager() = default;

void HttpManager::OnCreate() {
  client_ = engine::BorrowedHttpClient::Current();
}

engine::TaskHandle HttpManager::SendRequest(std::string proto, std::string uri, HttpMethod method, bool useProxy,
                                            std::optional<StringPairs> fields, std::optional<StringPairs> headers,
                                            RequestCallback func, int priority) {
  return StartTask(StartRequest(std::move(proto), std::move(uri), method, useProxy, std::move(fields),
                                std::move(headers), std::move(func), priority));
}

engine::TaskHandle HttpManager::SendDownload(std::string uri, std::string host, HttpMethod method,
                                             std::string dstFileName, DownloadCallback callback) {
  return StartTask(StartDownLoad(std::move(uri), std::move(host), method, std::move(dstFileName), std::move(callback)));
}

engine::TaskHandle HttpManager::SendDownload(std::string uri, std::string host, HttpMethod method,
                                             std::string dstFileName, DownloadCallback callback,
                                             ProgressCallback progress) {
  return StartTask(StartDownLoad(std::move(uri), std::move(host), method, std::move(dstFileName), std::move(callback),
                                 std::move(progress)));
}

engine::TaskHandle HttpManager::SendDownload(std::string uri, std::string host, HttpMethod method,
                                             std::string dstFileName, DownloadTarget target, DownloadCallback callback,
                                             ProgressCallback progress) {
  return StartTask(StartDownLoad(std::move(uri), std::move(host), method, std::move(dstFileName), std::move(target),
                                 std::move(callback), std::move(progress)));
}

engine::TaskHandle HttpManager::DoDownloadTexture(std::string uri, std::optional<std::string> host, HttpMethod method,
                                                  TextureCallback callback) {
  return StartTask(StartDownLoadTexture(std::move(uri), std::move(host), method, std::move(callback)));
}

engine::Task HttpManager::StartRequest(std::string proto, std::string uri, HttpMethod method, bool useProxy,
                                       std::optional<StringPairs> fields, std::optional<StringPairs> headers,
                                       RequestCallback func, int priority) {
  const HttpRequestPtr request = BuildRequest("SendRequest", uri, method);
  request->SetPriority(priority);
  request->SetTimeout(SecondsSetting(RequestTimeout));
  // Without `useProxy` the request stays on the client's process-wide default.
  if (useProxy) UseProxyOf(*request, InstalledProxySources().script);
  if (fields) {
    for (auto& [name, value] : *fields) request->AddField(std::move(name), std::move(value));
  }
  if (headers) {
    for (auto& [name, value] : *headers) request->AddHeader(std::move(name), std::move(value));
  }
  co_await SendAndWait(client_, request);
  if (func) func(proto, request);
}

engine::Task HttpManager::StartDownLoad(std::string uri, std::string host, HttpMethod method, std::string dstFileName,
                                        DownloadCallback callback) {
  return StartDownLoad(std::move(uri), std::move(host), method, std::move(dstFileName), std::move(callback), nullptr);
}

engine::Task HttpManager::StartDownLoad(std::string uri, std::string host, HttpMethod method, std::string dstFileName,
                                        DownloadCallback callback, ProgressCallback progress) {
  return StartDownLoad(std::move(uri), std::move(host), method, std::move(dstFileName), DownloadTarget{},
                       std::move(callback), std::move(progress));
}

engine::Task HttpManager::StartDownLoad(std::string uri, std::string host, HttpMethod method, std::string dstFileName,
                                        DownloadTarget target, DownloadCallback callback, ProgressCallback progress) {
  const HttpRequestPtr request = BuildRequest("SendDownload", uri, method);
  request->SetTimeout(SecondsSetting(DownloadTimeout));
  if (target.file) request->SaveBodyTo(std::move(*target.file));
  request->SetMaxResponseSize(target.maxResponseSize);
  request->SetConnectionLimit(target.connectionLimit);
  request->JoinGroup(std::move(target.group));
  if (progress) {
    request->OnDownloadProgress(std::move(progress));
    request->SetTag(dstFileName);
  }
  // The URL usually holds an address from the address fetcher; the server
  // must still see the domain it serves.
  request->AddHeader("Host", std::move(host));
  UseProxyOf(*request, InstalledProxySources().resource);
  co_await SendAndWait(client_, request);
  if (callback) callback(dstFileName, request);
}

engine::Task HttpManager::StartDownLoadTexture(std::string uri, std::optional<std::string> host, HttpMethod method,
                                               TextureCallback callback) {
  const HttpRequestPtr request = BuildRequest("DoDownloadTexture", uri, method);
  request->SetTimeout(SecondsSetting(DownloadTimeout));
  if (host && !host->empty()) request->AddHeader("Host", std::move(*host));
  co_await SendAndWait(client_, request);
  std::shared_ptr<Texture> texture;
  if (const HttpResponse* response = request->Response();
      request->State() == RequestOutcome::Finished && response != nullptr && response->IsSuccess()) {
    texture = std::make_shared<Texture>();
    texture->LoadImage(response->Body());
  }
  if (callback) callback(std::move(texture));
}

HttpRequestPtr HttpManager::BuildRequest(const std::string& operation, const std::string& uri, HttpMethod method) {
  const engine::UrlParseResult parsed = engine::ParseUrl(uri);
  if (!parsed.url) engine::Log::Error("HttpManager." + operation + ": " + parsed.error + "; the request ends as Error");
  return HttpRequest::Create(uri, method);
}

}  // namespace Kestrel
