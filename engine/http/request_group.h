#pragma once

#include <mutex>
#include <string>

// Requests that stand or fall together on the disk: downloads into files of
// one folder, where one write that fails (a full disk) means the others
// would fail the same way, so none should go on.
//
// Once a member cannot write its body file, or the sender calls `Stop()`,
// the group is stopped for good: no member writes another byte of its body
// file, a member still waiting for a connection never goes out, and every
// member in flight ends as `Aborted`, members sent later too. The member
// whose write failed ends as `Error` with `FailedWritingBody()`.
//
// Threads: shared by the main thread and the client's worker; every member
// function may be called on any thread. `Stop()` returns only once no write
// of a member is under way, so after it nothing of the group reaches the
// disk. The worker stops the group on a failed write at once, in the same
// step, before any other member writes again.
namespace engine {

class RequestGroup {
 public:
  RequestGroup() = default;
  RequestGroup(const RequestGroup&) = delete;
  RequestGroup& operator=(const RequestGroup&) = delete;

  // Stops the group; `why` becomes the aborted members' error text. A group
  // already stopped keeps its first reason.
  void Stop(std::string why);
  bool Stopped() const;
  // Why it stopped (the failed write's text, or the sender's reason); empty
  // while it runs.
  std::string Why() const;
  // Whether a member's failed write stopped it.
  bool StoppedByFailedWrite() const;

  // The worker's side of one write of a member's body file: while it lives
  // `Stop()` waits; `Allowed()` says whether the write may happen at all.
  // A null group allows everything.
  class WriteScope {
   public:
    explicit WriteScope(RequestGroup* group);
    bool Allowed() const { return group_ == nullptr || !group_->stopped_; }
    // The write failed on the disk with `what`: the group stops for good.
    void FailedWrite(std::string what);

   private:
    RequestGroup* group_;
    std::unique_lock<std::mutex> lock_;
  };

 private:
  void StopLocked(std::string why, bool failedWrite);

  mutable std::mutex mutex_;
  bool stopped_ = false;
  bool failedWrite_ = false;
  std::string why_;
};

}  // namespace engine
