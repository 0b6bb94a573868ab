#include "engine/http/request_group.h"

#include <utility>

namespace engine {

void RequestGroup::Stop(std::string why) {
  const std::lock_guard lock(mutex_);
  StopLocked(std::move(why), false);
}

bool RequestGroup::Stopped() const {
  const std::lock_guard lock(mutex_);
  return stopped_;
}

std::string RequestGroup::Why() const {
  const std::lock_guard lock(mutex_);
  return why_;
}

bool RequestGroup::StoppedByFailedWrite() const {
  const std::lock_guard lock(mutex_);
  return failedWrite_;
}

void RequestGroup::StopLocked(std::string why, bool failedWrite) {
  if (stopped_) return;
  stopped_ = true;
  failedWrite_ = failedWrite;
  why_ = std::move(why);
}

RequestGroup::WriteScope::WriteScope(RequestGroup* group) : group_(group) {
  if (group_ != nullptr) lock_ = std::unique_lock(group_->mutex_);
}

void RequestGroup::WriteScope::FailedWrite(std::string what) {
  if (group_ != nullptr) group_->StopLocked(std::move(what), true);
}

}  // namespace engine
