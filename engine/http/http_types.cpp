#include "engine/http/http_types.h"

namespace engine {
namespace {

struct Scanned {
  std::size_t length;  // bytes consumed, at least 1
  bool valid;          // a well-formed character rather than a maximal invalid subpart
};

// Reads one character at `at`. An ill-formed sequence consumes its maximal
// prefix that could still have begun a valid character, so that one U+FFFD
// stands for it and the next byte starts afresh.
Scanned ScanCharacter(std::span<const std::uint8_t> bytes, std::size_t at) {
  const std::uint8_t lead = bytes[at];
  if (lead < 0x80) return {1, true};
  std::size_t continuation = 0;
  std::uint8_t firstLow = 0x80;
  std::uint8_t firstHigh = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    continuation = 1;
  } else if (lead == 0xE0) {
    continuation = 2, firstLow = 0xA0;  // no overlong forms
  } else if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF) {
    continuation = 2;
  } else if (lead == 0xED) {
    continuation = 2, firstHigh = 0x9F;  // no surrogates
  } else if (lead == 0xF0) {
    continuation = 3, firstLow = 0x90;
  } else if (lead >= 0xF1 && lead <= 0xF3) {
    continuation = 3;
  } else if (lead == 0xF4) {
    continuation = 3, firstHigh = 0x8F;  // nothing above U+10FFFF
  } else {
    return {1, false};
  }
  std::size_t length = 1;
  for (std::size_t k = 0; k < continuation; ++k) {
    if (at + length >= bytes.size()) return {length, false};
    const std::uint8_t byte = bytes[at + length];
    const std::uint8_t low = k == 0 ? firstLow : 0x80;
    const std::uint8_t high = k == 0 ? firstHigh : 0xBF;
    if (byte < low || byte > high) return {length, false};
    ++length;
  }
  return {length, true};
}

}  // namespace

std::string_view MethodToken(HttpMethod method) {
  switch (method) {
    case HttpMethod::Get:
      return "GET";
    case HttpMethod::Head:
      return "HEAD";
    case HttpMethod::Post:
      return "POST";
    case HttpMethod::Put:
      return "PUT";
    case HttpMethod::Delete:
      return "DELETE";
    case HttpMethod::Patch:
      return "PATCH";
    case HttpMethod::Merge:
      return "MERGE";
    case HttpMethod::Options:
      return "OPTIONS";
  }
  return "GET";
}

std::string_view ToString(RequestOutcome outcome) {
  switch (outcome) {
    case RequestOutcome::Initial:
      return "Initial";
    case RequestOutcome::Queued:
      return "Queued";
    case RequestOutcome::Processing:
      return "Processing";
    case RequestOutcome::Finished:
      return "Finished";
    case RequestOutcome::Error:
      return "Error";
    case RequestOutcome::Aborted:
      return "Aborted";
    case RequestOutcome::ConnectionTimedOut:
      return "ConnectionTimedOut";
    case RequestOutcome::TimedOut:
      return "TimedOut";
  }
  return "Unknown";
}

bool IsFinal(RequestOutcome outcome) {
  return outcome != RequestOutcome::Initial && outcome != RequestOutcome::Queued &&
         outcome != RequestOutcome::Processing;
}

std::string HttpResponse::BodyAsText() const {
  return DecodeUtf8(body_);
}

std::string DecodeUtf8(std::span<const std::uint8_t> bytes) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string text;
  text.reserve(bytes.size());
  for (std::size_t at = 0; at < bytes.size();) {
    const Scanned scanned = ScanCharacter(bytes, at);
    if (scanned.valid) {
      text.append(reinterpret_cast<const char*>(bytes.data() + at), scanned.length);
    } else {
      text.append(kReplacement);
    }
    at += scanned.length;
  }
  return text;
}

std::size_t CountCharacters(std::string_view utf8) {
  const std::span bytes(reinterpret_cast<const std::uint8_t*>(utf8.data()), utf8.size());
  std::size_t count = 0;
  for (std::size_t at = 0; at < bytes.size(); at += ScanCharacter(bytes, at).length) ++count;
  return count;
}

}  // namespace engine
