#include "shell/update/packaged_read_ahead.h"

#include <utility>

namespace Kestrel::update {

PackagedReadAhead::PackagedReadAhead(std::vector<std::string> locations)
    : locations_(std::move(locations)), reader_([this](std::stop_token stop) { Read(std::move(stop)); }) {}

PackagedReadAhead::~PackagedReadAhead() {
  reader_.request_stop();
  taken_.notify_all();
}

bool PackagedReadAhead::Ready() const {
  const std::lock_guard lock(mutex_);
  return !ready_.empty();
}

engine::PackageReadResult PackagedReadAhead::TakeNext() {
  engine::PackageReadResult next;
  {
    const std::lock_guard lock(mutex_);
    next = std::move(ready_.front());
    ready_.pop_front();
    bytesAhead_ -= next.content.size();
  }
  taken_.notify_all();
  return next;
}

void PackagedReadAhead::Read(std::stop_token stop) {
  engine::PackageReader reader;
  for (const auto& location : locations_) {
    {
      std::unique_lock lock(mutex_);
      // Always one file ahead, however large; more only within the bounds.
      if (!taken_.wait(lock, stop, [this] {
            return ready_.empty() || (ready_.size() < kFilesAhead && bytesAhead_ < kBytesAhead);
          })) {
        return;
      }
    }
    engine::PackageReadResult read = reader.Read(location);
    const std::lock_guard lock(mutex_);
    bytesAhead_ += read.content.size();
    ready_.push_back(std::move(read));
  }
}

}  // namespace Kestrel::update
