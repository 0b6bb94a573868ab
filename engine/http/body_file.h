#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

// Where a response body goes instead of memory: streamed into `path` as it
// arrives, so a body of any size costs the same memory.
//
// Only a success status writes the file: a 200 (or another 2xx) replaces what
// `path` held, a 206 that continues exactly where `path` ends appends to it.
// Any other status leaves `path` and `validatorPath` as they were.
struct BodyFile {
  std::filesystem::path path;
  // Where the response's validator is kept (its strong ETag, else its
  // Last-Modified date): written after `path` was emptied and before its
  // first byte, removed when the response gives none. Empty: none is kept.
  std::filesystem::path validatorPath;
  // Continue a cut transfer: when `path` holds bytes and `validatorPath` a
  // validator, ask for the rest only ("Range: bytes=N-" with "If-Range"), so
  // a server whose copy changed since sends the whole body instead.
  bool resume = false;

  friend bool operator==(const BodyFile&, const BodyFile&) = default;
};

// The worker thread's side of one response body: in memory or into a body
// file, never longer than a limit. One object per transfer, used by the
// worker thread only.
class BodySink {
 public:
  // `limit`: the most bytes the whole body may have (with a body file, the
  // resumed part counted); zero for none.
  BodySink(std::optional<BodyFile> file, std::uint64_t limit);
  ~BodySink();
  BodySink(const BodySink&) = delete;
  BodySink& operator=(const BodySink&) = delete;

  // The header lines that ask for the rest of a resumable body file ("Range:
  // …", "If-Range: …"); none when there is nothing to resume. Reads the file's
  // size and its validator; call once, before the request goes out.
  std::vector<std::string> ResumeHeaders();

  // One line of the response head, as it arrives (a status line starts a
  // new head, so an interim "100 Continue" is forgotten).
  void OnHeaderLine(std::string_view line);

  // Body bytes. False stops the transfer; `Failure()` says why.
  bool Write(const char* data, std::size_t size);
  // The response is complete: a body file that got no byte is still
  // replaced (an empty 200). False when that fails.
  bool Finish();
  // Closes the body file as far as it came (a cut or refused transfer).
  void Close();

  // Why the body was refused or could not be written; empty while all is well.
  const std::string& Failure() const { return failure_; }
  // Whether that failure was the disk's (a write, a truncation, a flush):
  // the caller may want to say so differently from a refused body.
  bool FailedWriting() const { return failedWriting_; }
  // Bytes already in the body file before this response's first byte.
  std::int64_t Offset() const { return offset_; }
  std::vector<std::uint8_t> TakeMemoryBody() { return std::move(memory_); }

 private:
  enum class Mode { Undecided, Memory, Replace, Append, Discard };

  // Decides where this response's body goes, from the head.
  bool Decide();
  bool OpenFile(bool append);
  bool Fail(std::string why, bool writing);
  bool PastLimit(std::int64_t bytes) const;
  bool FailTooLarge();

  std::optional<BodyFile> file_;
  std::uint64_t limit_;
  Mode mode_ = Mode::Undecided;
  int descriptor_ = -1;
  std::int64_t requestedFrom_ = 0;  // the range asked for, 0 when none was
  std::int64_t offset_ = 0;
  std::int64_t received_ = 0;  // body bytes of this response
  std::int64_t contentLength_ = -1;
  int status_ = 0;
  std::optional<std::int64_t> rangeStart_;  // Content-Range's first byte
  std::string etag_;
  std::string lastModified_;
  std::vector<std::uint8_t> memory_;
  std::string failure_;
  bool failedWriting_ = false;
};

}  // namespace engine
