#include "engine/http/body_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <system_error>

namespace engine {
namespace {

std::string SystemReason(int code) {
  return std::error_code(code, std::generic_category()).message();
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(),
                    [](unsigned char a, unsigned char b) { return std::tolower(a) == std::tolower(b); });
}

std::optional<std::int64_t> Number(std::string_view text) {
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty() || value < 0) return std::nullopt;
  return value;
}

// The value of "Name: value" when the line's name is `name`.
std::optional<std::string_view> HeaderValue(std::string_view line, std::string_view name) {
  if (!StartsWithIgnoringCase(line, name) || line.size() <= name.size() || line[name.size()] != ':') {
    return std::nullopt;
  }
  return Trimmed(line.substr(name.size() + 1));
}

// Reads a small file whole; empty when it is missing or unreadable.
std::string ReadSmallFile(const std::filesystem::path& file) {
  const int descriptor = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return {};
  std::string text;
  char buffer[512];
  for (ssize_t got; (got = ::read(descriptor, buffer, sizeof buffer)) > 0 && text.size() < 4096;) {
    text.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(descriptor);
  return text;
}

bool WriteSmallFile(const std::filesystem::path& file, std::string_view text) {
  const int descriptor = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (descriptor < 0) return false;
  const bool written = ::write(descriptor, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  return ::close(descriptor) == 0 && written;
}

// A validator a range request may carry: If-Range takes only strong ETags.
bool IsStrongEtag(std::string_view etag) {
  return etag.size() >= 2 && etag.front() == '"' && etag.back() == '"';
}

bool BreaksHeaderLine(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

}  // namespace

BodySink::BodySink(std::optional<BodyFile> file, std::uint64_t limit) : file_(std::move(file)), limit_(limit) {}

BodySink::~BodySink() {
  Close();
}

void BodySink::Close() {
  if (descriptor_ >= 0) ::close(descriptor_);
  descriptor_ = -1;
}

std::vector<std::string> BodySink::ResumeHeaders() {
  if (!file_ || !file_->resume || file_->validatorPath.empty()) return {};
  struct stat info {};
  if (::stat(file_->path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0) return {};
  const std::string validator(Trimmed(ReadSmallFile(file_->validatorPath)));
  if (validator.empty() || BreaksHeaderLine(validator)) return {};
  requestedFrom_ = static_cast<std::int64_t>(info.st_size);
  return {"Range: bytes=" + std::to_string(requestedFrom_) + "-", "If-Range: " + validator};
}

void BodySink::OnHeaderLine(std::string_view line) {
  line = Trimmed(line);
  if (line.starts_with("HTTP/")) {
    // A new head: an interim response's fields do not count.
    status_ = 0, contentLength_ = -1, rangeStart_.reset(), etag_.clear(), lastModified_.clear();
    const auto space = line.find(' ');
    if (space != std::string_view::npos) {
      const std::string_view code = line.substr(space + 1, 3);
      std::from_chars(code.data(), code.data() + code.size(), status_);
    }
    return;
  }
  if (const auto value = HeaderValue(line, "Content-Length")) {
    contentLength_ = Number(*value).value_or(-1);
  } else if (const auto range = HeaderValue(line, "Content-Range")) {
    // "bytes 100-199/200"
    std::string_view rest = *range;
    if (StartsWithIgnoringCase(rest, "bytes ")) {
      rest.remove_prefix(6);
      rangeStart_ = Number(rest.substr(0, rest.find('-')));
    }
  } else if (const auto etag = HeaderValue(line, "ETag")) {
    etag_ = std::string(*etag);
  } else if (const auto modified = HeaderValue(line, "Last-Modified")) {
    lastModified_ = std::string(*modified);
  }
}

bool BodySink::PastLimit(std::int64_t bytes) const {
  return limit_ > 0 && static_cast<std::uint64_t>(bytes) > limit_;
}

bool BodySink::FailTooLarge() {
  return Fail("the response is larger than the limit of " + std::to_string(limit_) + " bytes", false);
}

bool BodySink::Fail(std::string why, bool writing) {
  if (failure_.empty()) {
    failure_ = std::move(why);
    failedWriting_ = writing;
  }
  if (descriptor_ >= 0) ::close(descriptor_);
  descriptor_ = -1;
  mode_ = Mode::Discard;
  return false;
}

bool BodySink::OpenFile(bool append) {
  const auto& path = file_->path;
  descriptor_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (append ? 0 : O_TRUNC), 0644);
  if (descriptor_ < 0) return Fail("cannot write " + path.string() + ": " + SystemReason(errno), true);
  if (append) {
    // Whatever lies past the range asked for is not part of the body.
    if (::ftruncate(descriptor_, requestedFrom_) != 0 || ::lseek(descriptor_, requestedFrom_, SEEK_SET) < 0) {
      return Fail("cannot continue " + path.string() + ": " + SystemReason(errno), true);
    }
    return true;
  }
  // The body file is empty now; only then may the new validator stand beside
  // it, so a kill in between never pairs old bytes with a new validator.
  if (!file_->validatorPath.empty()) {
    const std::string validator = IsStrongEtag(etag_) ? etag_ : lastModified_;
    std::error_code error;
    if (validator.empty()) {
      std::filesystem::remove(file_->validatorPath, error);
    } else if (!WriteSmallFile(file_->validatorPath, validator)) {
      return Fail("cannot write " + file_->validatorPath.string() + ": " + SystemReason(errno), true);
    }
  }
  return true;
}

bool BodySink::Decide() {
  if (!file_) {
    mode_ = Mode::Memory;
  } else if (status_ == 206) {
    if (requestedFrom_ == 0 || rangeStart_ != requestedFrom_) {
      // Not the continuation that was asked for: the bytes kept cannot be
      // joined with it, and the next request starts over.
      std::error_code error;
      std::filesystem::remove(file_->path, error);
      if (!file_->validatorPath.empty()) std::filesystem::remove(file_->validatorPath, error);
      return Fail("the server answered a range from byte " +
                      (rangeStart_ ? std::to_string(*rangeStart_) : std::string("(none)")) + ", asked from byte " +
                      std::to_string(requestedFrom_),
                  false);
    }
    mode_ = Mode::Append;
    offset_ = requestedFrom_;
  } else if (status_ >= 200 && status_ <= 299) {
    mode_ = Mode::Replace;
  } else {
    mode_ = Mode::Discard;
  }
  if (contentLength_ >= 0 && mode_ != Mode::Discard && PastLimit(offset_ + contentLength_)) return FailTooLarge();
  if (mode_ == Mode::Replace || mode_ == Mode::Append) return OpenFile(mode_ == Mode::Append);
  return true;
}

bool BodySink::Write(const char* data, std::size_t size) {
  if (mode_ == Mode::Undecided && !Decide()) return false;
  if (!failure_.empty()) return false;
  const auto bytes = static_cast<std::int64_t>(size);
  if (mode_ != Mode::Discard && PastLimit(offset_ + received_ + bytes)) return FailTooLarge();
  received_ += bytes;
  switch (mode_) {
    case Mode::Memory:
      try {
        memory_.insert(memory_.end(), data, data + size);
      } catch (...) {
        return Fail("out of memory for a body of " + std::to_string(received_) + " bytes", false);
      }
      return true;
    case Mode::Replace:
    case Mode::Append:
      for (std::size_t written = 0; written < size;) {
        const ssize_t put = ::write(descriptor_, data + written, size - written);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
          const int code = put < 0 ? errno : ENOSPC;
          return Fail("cannot write " + file_->path.string() + ": " + SystemReason(code), true);
        }
        written += static_cast<std::size_t>(put);
      }
      return true;
    case Mode::Discard:
    case Mode::Undecided:
      return true;
  }
  return true;
}

bool BodySink::Finish() {
  if (mode_ == Mode::Undecided && !Decide()) return false;
  if (!failure_.empty()) return false;
  if (descriptor_ >= 0) {
    const int closed = ::close(descriptor_);
    descriptor_ = -1;
    if (closed != 0) return Fail("cannot write " + file_->path.string() + ": " + SystemReason(errno), true);
  }
  return true;
}

}  // namespace engine
