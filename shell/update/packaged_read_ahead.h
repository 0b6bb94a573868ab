#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "engine/device/package_reader.h"

namespace Kestrel::update {

// Reads packaged files ("jar:file://…!/assets/…" or plain paths) in a given
// order on a thread of its own, as the engine's web request reads a file of
// the package in the background, staying a bounded distance ahead of the
// one that takes them: while the main thread writes one file, the next ones
// are already being read.
//
// Threads: construct, poll and take on one thread (the main thread); the
// reads run on the reader's own thread. Ownership: a taken result belongs to
// the taker. Destruction stops the reader after the read in progress and
// joins it; nothing runs afterwards.
class PackagedReadAhead {
 public:
  static constexpr std::size_t kBytesAhead = 64u << 20;
  static constexpr std::size_t kFilesAhead = 32;

  explicit PackagedReadAhead(std::vector<std::string> locations);
  ~PackagedReadAhead();
  PackagedReadAhead(const PackagedReadAhead&) = delete;
  PackagedReadAhead& operator=(const PackagedReadAhead&) = delete;

  // Whether the next file in order has been read (or failed to read).
  bool Ready() const;
  // The next file in order; only after Ready() held.
  engine::PackageReadResult TakeNext();

 private:
  void Read(std::stop_token stop);

  const std::vector<std::string> locations_;
  mutable std::mutex mutex_;
  std::condition_variable_any taken_;
  std::deque<engine::PackageReadResult> ready_;  // under mutex_
  std::size_t bytesAhead_ = 0;                   // under mutex_
  std::jthread reader_;                          // last: starts once the rest exists
};

}  // namespace Kestrel::update
