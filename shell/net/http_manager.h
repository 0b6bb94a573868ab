#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/http/http_client.h"
#include "engine/runtime/task.h"
#include "shell/core/base.h"
#include "shell/net/http_request_model.h"
#include "shell/net/request_wait.h"
#include "shell/net/texture.h"

namespace Kestrel {

// The one place where the shell turns a URL into an HTTP request and hands
// the finished request back to whoever asked. A manager component, registered
// as "HttpManager"; every operation runs as a resumable task on it: the task
// builds the request, sends it through the engine's HTTP client, waits until
// the outcome is final (looking once a frame) and calls back exactly once.
// The manager neither retries nor interprets outcomes; callers test success
// with `RequestSucceeded`.
//
// Threads: main thread only. Every callback runs on the main thread, from the
// task step of a frame (progress callbacks from the client's update).
//
// Callbacks: exactly one per task, in every outcome, with the request in its
// final state. None follows when the component is destroyed (or its object
// deactivated) first: the task ends and its request is aborted. A request
// that cannot be sent at all (a URI that is not an absolute http or https
// URL, a header that would break the request) ends as `Error` with no
// response, with an error in the engine log; its callback still runs (a
// texture callback with none). URIs are sent as given: nothing here encodes
// them. The request's callback receiver owns the request once called.
//
// The HTTP client: the process's, borrowed when the manager is created (the
// one current then). The manager never updates it: the client's owner does,
// once a frame. A request made while there is no client, or after it is
// gone, ends at once as `Error` ("no HTTP client in this process").
class HttpManager : public Manager {
 public:
  // Form fields or headers, in enumeration order; none is std::nullopt.
  using StringPairs = std::vector<std::pair<std::string, std::string>>;
  using RequestCallback = std::function<void(const std::string& proto, const HttpRequestPtr& request)>;
  using DownloadCallback = std::function<void(const std::string& dstFileName, const HttpRequestPtr& request)>;
  using ProgressCallback =
      std::function<void(const HttpRequestPtr& request, std::int64_t downloaded, std::int64_t total)>;
  // The texture is nullptr when the request did not succeed.
  using TextureCallback = std::function<void(std::shared_ptr<Texture> texture)>;
  // The proxy to use, or none for explicitly direct.
  using ProxySource = std::function<std::optional<HttpProxy>()>;

  // Time-outs in seconds, each counted from the moment the connection is made
  // until the response is complete. Read when a task builds its request, so a
  // change applies to requests built afterwards, not to those in flight.
  static inline int GateTimeout = 6;          // the gate server request
  static inline int FetchAddressTimeout = 3;  // HTTPDNS and the local resolver wait
  static inline int TestAddressTimeout = 5;   // the test request against a candidate address
  static inline int RequestTimeout = 60;      // SendRequest
  static inline int DownloadTimeout = 180;    // SendDownload and DoDownloadTexture

  // Where the proxies come from. The address state sits above this layer and
  // installs these at start-up: `script` is the script requests' proxy (the
  // game proxy while proxy use is on), `resource` the resource server's (the
  // game proxy only while the resource address came through the proxy).
  // Until installed, both give none.
  static void SetProxySources(ProxySource script, ProxySource resource);
  struct ProxySources {
    ProxySource script;
    ProxySource resource;
  };
  static ProxySources InstalledSources();
  static void InstallSources(ProxySources sources);
  // Back to the defaults: the five time-outs and no proxy sources (for tests).
  static void RestoreDefaults();

  HttpManager();
  ~HttpManager() override;

  // A form request: `RequestTimeout`; with `useProxy` the script proxy (none
  // means explicitly direct), else the client's default proxy; fields, then
  // headers, in order. Calls `func(proto, request)`.
  engine::TaskHandle SendRequest(std::string proto, std::string uri, HttpMethod method, bool useProxy,
                                 std::optional<StringPairs> fields, std::optional<StringPairs> headers,
                                 RequestCallback func, int priority = -1);
  // A download: `DownloadTimeout`, the "Host" header `host`, the resource
  // server's proxy (none means explicitly direct). Calls
  // `callback(dstFileName, request)`; writes no file.
  engine::TaskHandle SendDownload(std::string uri, std::string host, HttpMethod method, std::string dstFileName,
                                  DownloadCallback callback);
  // As above; `progress(request, downloaded, total)` runs while the body
  // arrives, and the request's tag is `dstFileName` (a std::string).
  engine::TaskHandle SendDownload(std::string uri, std::string host, HttpMethod method, std::string dstFileName,
                                  DownloadCallback callback, ProgressCallback progress);
  // What a download may add: the body streamed into a file instead of
  // memory (see `engine::BodyFile`; the client's worker writes it), and the
  // most bytes the body may have (zero: no limit), past which the request
  // ends as `Error`.
  // The download may also say how many requests to its server run at once
  // while it waits (zero: `engine::HttpSettings::MaxConnectionsPerServer`)
  // and the group it stands or falls with (see `engine::RequestGroup`).
  struct DownloadTarget {
    std::optional<engine::BodyFile> file;
    std::uint64_t maxResponseSize = 0;
    int connectionLimit = 0;
    std::shared_ptr<engine::RequestGroup> group;
  };
  // As the progress form (either callback may be empty), with `target`.
  engine::TaskHandle SendDownload(std::string uri, std::string host, HttpMethod method, std::string dstFileName,
                                  DownloadTarget target, DownloadCallback callback, ProgressCallback progress);
  // An image download: `DownloadTimeout`, "Host" only when `host` is given and
  // not empty, the client's default proxy. A successful response is decoded
  // into a texture (whether the decode worked is not checked: a body that is
  // no image gives an empty texture); any failure gives nullptr.
  engine::TaskHandle DoDownloadTexture(std::string uri, std::optional<std::string> host, HttpMethod method,
                                       TextureCallback callback);

  // The same operations as unstarted tasks, for callers that start them on
  // this component themselves (`StartTask`).
  engine::Task StartRequest(std::string proto, std::string uri, HttpMethod method, bool useProxy,
                            std::optional<StringPairs> fields, std::optional<StringPairs> headers, RequestCallback func,
                            int priority = -1);
  engine::Task StartDownLoad(std::string uri, std::string host, HttpMethod method, std::string dstFileName,
                             DownloadCallback callback);
  engine::Task StartDownLoad(std::string uri, std::string host, HttpMethod method, std::string dstFileName,
                             DownloadCallback callback, ProgressCallback progress);
  engine::Task StartDownLoad(std::string uri, std::string host, HttpMethod method, std::string dstFileName,
                             DownloadTarget target, DownloadCallback callback, ProgressCallback progress);
  engine::Task StartDownLoadTexture(std::string uri, std::optional<std::string> host, HttpMethod method,
                                    TextureCallback callback);

  // The client the manager sends through (from OnCreate on), or none.
  engine::HttpClient* Client() const { return client_.Get(); }

  void OnCreate() override;

 private:
  // Builds a request for `uri`; one that cannot be sent is logged here and
  // ends as `Error` when the client refuses it.
  HttpRequestPtr BuildRequest(const std::string& operation, const std::string& uri, HttpMethod method);

  engine::BorrowedHttpClient client_;
};

}  // namespace Kestrel
