#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace engine {

// The method of a request. The numeric codes are what scripts pass.
enum class HttpMethod : std::uint8_t {
  Get = 0,
  Head = 1,
  Post = 2,
  Put = 3,
  Delete = 4,
  Patch = 5,
  Merge = 6,
  Options = 7,
};

// The request line's method token: "GET", "HEAD", ... "MERGE", "OPTIONS".
std::string_view MethodToken(HttpMethod method);

// Where a request stands. The first three are in flight; a sent request ends
// in exactly one of the last five.
enum class RequestOutcome : std::uint8_t {
  Initial = 0,             // built, not yet sent
  Queued = 1,              // waiting for a free connection
  Processing = 2,          // being sent or received
  Finished = 3,            // a complete response arrived, whatever its status code
  Error = 4,               // a network or protocol failure
  Aborted = 5,             // cancelled by its sender
  ConnectionTimedOut = 6,  // no connection within the connect time-out
  TimedOut = 7,            // connected, but the response was not complete within the request's time-out
};

// The state's name as log lines print it: "Initial", ..., "TimedOut".
std::string_view ToString(RequestOutcome outcome);

// True for the five final states.
bool IsFinal(RequestOutcome outcome);

// A complete response. Immutable once received.
class HttpResponse {
 public:
  HttpResponse(int statusCode, std::vector<std::uint8_t> body) : statusCode_(statusCode), body_(std::move(body)) {}

  int StatusCode() const { return statusCode_; }
  // The status says the server did what was asked: 200 to 299, or 304 (the
  // cached copy is still good).
  bool IsSuccess() const { return IsSuccessStatus(statusCode_); }
  const std::vector<std::uint8_t>& Body() const { return body_; }
  // The body decoded as UTF-8; invalid sequences become U+FFFD. Empty without a body.
  std::string BodyAsText() const;

  static bool IsSuccessStatus(int statusCode) { return (statusCode >= 200 && statusCode <= 299) || statusCode == 304; }

 private:
  int statusCode_;
  std::vector<std::uint8_t> body_;
};

// An HTTP proxy, as "host:port" or "http://host:port". HTTPS requests go
// through it with CONNECT; the TLS session is still end to end and verified.
struct HttpProxy {
  std::string address;

  friend bool operator==(const HttpProxy&, const HttpProxy&) = default;
};

// Decodes bytes as UTF-8, replacing each maximal invalid subsequence with U+FFFD.
std::string DecodeUtf8(std::span<const std::uint8_t> bytes);

// The number of characters (code points) in UTF-8 text; a byte that starts no
// valid sequence counts as one character.
std::size_t CountCharacters(std::string_view utf8);

}  // namespace engine
