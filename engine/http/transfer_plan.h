#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/http/http_request.h"
#include "engine/http/http_types.h"

namespace engine {

// How form fields become a request body.
enum class FormEncoding { None, UrlEncoded, Multipart };

// Values up to this many characters keep a form URL-encoded; one longer value
// makes it multipart.
inline constexpr std::size_t kMultipartThreshold = 256;

FormEncoding ChooseFormEncoding(const std::vector<HttpRequest::Field>& fields);

// "a=1&b=x+y": application/x-www-form-urlencoded, fields in order.
std::string UrlEncodeForm(const std::vector<HttpRequest::Field>& fields);

// Everything the worker thread needs to run one request, copied from the
// request and the process-wide settings on the main thread when it is sent.
struct TransferPlan {
  std::uint64_t id = 0;
  std::string url;       // what curl requests; the host may be the "Host" header's name
  std::string shownUrl;  // the sender's URL, for error texts
  HttpMethod method = HttpMethod::Get;
  std::vector<std::string> headerLines;  // "Name: value", in order
  FormEncoding formEncoding = FormEncoding::None;
  std::vector<HttpRequest::Field> fields;
  std::optional<std::string> connectTo;  // "NAME:PORT:ADDR:PORT" when the connection goes elsewhere
  std::string proxy;                     // empty: direct
  std::string serverKey;                 // what the connection limit counts by
  std::chrono::milliseconds timeout{0};  // from connection to complete response; zero: none
  std::chrono::milliseconds connectTimeout{0};
  std::uint64_t maxResponseSize = 0;  // body bytes; zero: no limit
  int maxConnectionsPerServer = 4;    // the request's own limit, else the process's
  int priority = 0;
  bool keepAlive = true;
  bool cookies = true;
  bool reportsProgress = false;
  std::string caFile;
  std::optional<BodyFile> bodyFile;  // none: the body is kept in memory
  // Shared with the main thread, which may stop it; none: on its own.
  std::shared_ptr<RequestGroup> group;
};

struct TransferPlanResult {
  std::optional<TransferPlan> plan;
  std::string error;  // why the request cannot be sent at all
};

// Reads `request` and `HttpSettings`. Refuses URLs that are not absolute http
// or https, header names or values that would break the header block (line
// breaks, NUL, a colon or space in a name) and malformed connect-to rules.
TransferPlanResult BuildTransferPlan(const HttpRequest& request, std::uint64_t id);

}  // namespace engine
