#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "shell/update/verified_record.h"

// The MD5 of one staged file, computed on a thread of its own so that a
// file of gigabytes never holds a frame; the file is flushed to the disk on
// the way, so once it matches it can be renamed into place at once.
//
// Threads: construct, poll and read on one thread (the main thread); the
// reading runs on the object's own thread. Destruction stops the reading
// within one chunk and joins; nothing runs afterwards.
namespace Kestrel::update {

class BackgroundDigest {
 public:
  explicit BackgroundDigest(std::filesystem::path file);
  ~BackgroundDigest();
  BackgroundDigest(const BackgroundDigest&) = delete;
  BackgroundDigest& operator=(const BackgroundDigest&) = delete;

  bool Ready() const { return ready_.load(std::memory_order_acquire); }

  // Only after Ready(): the 32 lower-case hex digits, or none with `Error()`
  // saying what failed (with the file and the system's reason).
  const std::optional<std::string>& Md5() const { return md5_; }
  const std::string& Error() const { return error_; }
  std::int64_t Size() const { return size_; }
  // The file's stat when it was opened, if it stayed the same while it was
  // read; none otherwise.
  const std::optional<FileStat>& Stat() const { return stat_; }

 private:
  void Run(std::stop_token stop);

  const std::filesystem::path file_;
  // Written by the reading thread before `ready_` is set, read after.
  std::optional<std::string> md5_;
  std::string error_;
  std::int64_t size_ = 0;
  std::optional<FileStat> stat_;
  std::atomic<bool> ready_{false};
  std::jthread thread_;  // last: starts once the rest exists
};

}  // namespace Kestrel::update
