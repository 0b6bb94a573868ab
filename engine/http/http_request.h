#pragma once

#include <any>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/http/body_file.h"
#include "engine/http/http_types.h"
#include "engine/http/request_group.h"

namespace engine {

class HttpClient;
namespace testing {
struct RequestStateSetter;
}
class HttpRequest;
using HttpRequestPtr = std::shared_ptr<HttpRequest>;

// Runs on the main thread, from `HttpClient::Update()`, exactly once per sent request.
using RequestFinishedCallback = std::function<void(const HttpRequestPtr& request)>;
// Runs on the main thread, from `HttpClient::Update()`, while the body arrives.
// `total` is 0 while the size is unknown (no Content-Length, or before the headers).
using DownloadProgressCallback =
    std::function<void(const HttpRequestPtr& request, std::int64_t downloaded, std::int64_t total)>;

// One HTTP exchange: what to send, and once sent, where it stands and what came back.
//
// Threads and ownership: a request is a main-thread object, shared between its
// sender and the client while in flight. The client copies everything it needs
// when the request is sent, so changes made afterwards have no effect on the
// exchange; the worker thread never touches this object. State, response and
// error text change only inside `HttpClient::Update()`, never in between.
class HttpRequest {
 public:
  enum class ProxyMode { ProcessDefault, Direct, Through };
  using Field = std::pair<std::string, std::string>;

  static HttpRequestPtr Create(std::string url, HttpMethod method = HttpMethod::Get) {
    return std::make_shared<HttpRequest>(std::move(url), method);
  }

  HttpRequest(std::string url, HttpMethod method) : url_(std::move(url)), method_(method) {}
  HttpRequest(const HttpRequest&) = delete;
  HttpRequest& operator=(const HttpRequest&) = delete;

  const std::string& Url() const { return url_; }
  HttpMethod Method() const { return method_; }
  void SetMethod(HttpMethod method) { method_ = method; }

  // Headers go out in the order added, after the client's own. A "Host" header
  // on a URL whose host is an IP literal names the server: the connection goes
  // to the IP while TLS sends and verifies that name.
  void AddHeader(std::string name, std::string value) { headers_.emplace_back(std::move(name), std::move(value)); }
  const std::vector<Field>& Headers() const { return headers_; }

  // Form fields make the body: URL-encoded, or multipart when any value is
  // longer than 256 characters. Fields keep the order added.
  void AddField(std::string name, std::string value) { fields_.emplace_back(std::move(name), std::move(value)); }
  const std::vector<Field>& Fields() const { return fields_; }

  // Time allowed from the moment the connection is made until the response is
  // complete; zero means no limit. Connecting is governed by
  // `HttpSettings::ConnectTimeout` instead.
  void SetTimeout(std::chrono::milliseconds timeout) { timeout_ = timeout; }
  std::chrono::milliseconds Timeout() const { return timeout_; }

  // The most body bytes the response may carry; zero (the start) means no
  // limit. A response that declares or delivers more ends the request as
  // `Error`, its text naming the limit, and no more of it is kept: the
  // sender, not the server, decides what a response may cost.
  void SetMaxResponseSize(std::uint64_t bytes) { maxResponseSize_ = bytes; }
  std::uint64_t MaxResponseSize() const { return maxResponseSize_; }

  // Among requests waiting for a connection to the same server, higher
  // priorities go first; equal priorities go in the order sent.
  void SetPriority(int priority) { priority_ = priority; }
  int Priority() const { return priority_; }

  // While this request waits to go out, at most `limit` requests to its
  // server run at once (all of them counted, whatever their own limit);
  // zero (the start) takes `HttpSettings::MaxConnectionsPerServer`. Over
  // HTTP/2 the requests share one connection as streams.
  void SetConnectionLimit(int limit) { connectionLimit_ = limit; }
  int ConnectionLimit() const { return connectionLimit_; }

  // The group this request stands or falls with (see `RequestGroup`); none
  // by default.
  void JoinGroup(std::shared_ptr<RequestGroup> group) { group_ = std::move(group); }
  const std::shared_ptr<RequestGroup>& Group() const { return group_; }

  // Through `proxy`; explicitly direct, whatever the process default; or back
  // to the process default (`HttpSettings::DefaultProxy`), which is the start.
  void SetProxy(HttpProxy proxy) { proxyMode_ = ProxyMode::Through, proxy_ = std::move(proxy); }
  void SetNoProxy() { proxyMode_ = ProxyMode::Direct, proxy_.reset(); }
  void UseDefaultProxy() { proxyMode_ = ProxyMode::ProcessDefault, proxy_.reset(); }
  ProxyMode GetProxyMode() const { return proxyMode_; }
  const std::optional<HttpProxy>& Proxy() const { return proxy_; }

  // The body streamed into a file instead of memory (see `BodyFile`); the
  // response's `Body()` is then empty, and the response-size limit counts
  // the part of a continued body file that was kept. The client's worker
  // thread writes the file and its validator; leave both alone until the
  // request is final.
  void SaveBodyTo(BodyFile file) { bodyFile_ = std::move(file); }
  const std::optional<BodyFile>& BodyTarget() const { return bodyFile_; }

  // Anything the sender wants handed back with the request; never sent.
  void SetTag(std::any tag) { tag_ = std::move(tag); }
  const std::any& Tag() const { return tag_; }

  void OnFinished(RequestFinishedCallback callback) { onFinished_ = std::move(callback); }
  void OnDownloadProgress(DownloadProgressCallback callback) { onProgress_ = std::move(callback); }
  bool ReportsProgress() const { return static_cast<bool>(onProgress_); }

  RequestOutcome State() const { return state_; }
  bool IsDone() const { return IsFinal(state_); }
  // Absent unless the state is `Finished`.
  const HttpResponse* Response() const { return response_ ? &*response_ : nullptr; }
  // What failed, with the URL, for `Error` and the time-outs; empty otherwise.
  const std::string& ErrorText() const { return errorText_; }
  // Whether that `Error` was the disk's: the body file could not be written.
  bool FailedWritingBody() const { return failedWritingBody_; }
  // The one success rule: `Finished` with a 200–299 or 304 status.
  bool Succeeded() const { return state_ == RequestOutcome::Finished && response_ && response_->IsSuccess(); }

 private:
  friend class HttpClient;
  friend struct testing::RequestStateSetter;

  std::string url_;
  HttpMethod method_;
  std::vector<Field> headers_;
  std::vector<Field> fields_;
  std::chrono::milliseconds timeout_{std::chrono::seconds(60)};
  std::uint64_t maxResponseSize_ = 0;
  int priority_ = 0;
  int connectionLimit_ = 0;
  std::shared_ptr<RequestGroup> group_;
  ProxyMode proxyMode_ = ProxyMode::ProcessDefault;
  std::optional<HttpProxy> proxy_;
  std::any tag_;
  std::optional<BodyFile> bodyFile_;
  RequestFinishedCallback onFinished_;
  DownloadProgressCallback onProgress_;

  RequestOutcome state_ = RequestOutcome::Initial;
  std::optional<HttpResponse> response_;
  std::string errorText_;
  bool failedWritingBody_ = false;
  bool abortRequested_ = false;
  std::uint64_t id_ = 0;  // the client's number for it while in flight
};

}  // namespace engine
