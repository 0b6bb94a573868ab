#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "engine/http/http_request.h"

namespace engine {

class TransferWorker;
struct TransferEvent;

// The engine's HTTP client: sends requests on a worker thread of its own and
// hands their progress and results back on the main thread.
//
// Threads: construct, use and destroy a client on the main thread. The network
// work happens on the client's worker thread; every callback of a request
// (progress and finished) runs on the main thread inside `Update()`, which the
// client's owner calls once a frame, and nobody else.
//
// Callback rules:
// - A sent request gets exactly one finished callback, after which its state is
//   final and no other callback of it runs. Failures that stop a request from
//   being sent at all (a bad URL, a bad header) arrive the same way, as `Error`.
// - After `Abort(request)` the request gets no progress callback, only its one
//   finished callback, with the state `Aborted` (also when the response had
//   already arrived but was not yet delivered).
// - After the client is destroyed no callback runs; requests still in flight
//   are left in the state `Aborted`.
// - Requests of one `RequestGroup` end together: once one of them fails to
//   write its body file, or the group is stopped, the others end as
//   `Aborted` (reported after the one that failed) and write nothing more.
// - Callbacks may send and abort requests; they must not destroy the client.
//
// TLS is always verified (peer and host name) against `HttpSettings::CaFile`
// or the system's CA store.
//
// One client is "current" per process, as the device's HTTP facility would
// be: the constructor makes the new client current, the destructor restores
// whichever was current before. Code that did not make the client borrows it
// (`BorrowedHttpClient::Current()`): a borrow reads as none once the client
// is gone, so a borrower that lives longer never reaches a freed client.
class HttpClient {
 public:
  HttpClient();
  ~HttpClient();

  // The current client, or nullptr when none exists.
  static HttpClient* Current();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Ends `request`, which no client will send (there is none to send it), in
  // the state `Error` with `errorText`, as a request refused at sending ends;
  // no callback runs. No effect on a request already sent.
  static void FailUnsent(const HttpRequestPtr& request, std::string errorText);

  // Sends a request in the state `Initial`; it becomes `Queued` at once. The
  // client keeps the request alive until its finished callback has run. A
  // request sent a second time is refused (returns false, nothing happens).
  bool Send(const HttpRequestPtr& request);

  // Cancels a request in flight; no effect on one that is final or not sent.
  void Abort(const HttpRequestPtr& request);

  // Delivers what the worker has reported since the last call: state changes,
  // progress and finished callbacks, in the order they happened.
  void Update();

  // Requests sent and not yet finished.
  std::size_t InFlight() const { return inFlight_.size(); }

 private:
  std::unique_ptr<TransferWorker> worker_;
  std::unordered_map<std::uint64_t, HttpRequestPtr> inFlight_;
  std::vector<TransferEvent> refused_;  // requests that could not be sent, reported at the next Update
  std::uint64_t nextId_ = 1;
  HttpClient* previous_ = nullptr;
  friend class BorrowedHttpClient;
  std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);  // expires first in the destructor
};

// A client used by code that did not make it and may live longer than it: a
// component that sends requests, a task waiting for one. It reads as none
// from the moment the client's destruction begins. Cheap to copy; main
// thread only, like the client.
class BorrowedHttpClient {
 public:
  BorrowedHttpClient() = default;
  explicit BorrowedHttpClient(HttpClient& client) : alive_(client.alive_), client_(&client) {}
  // The client current now, or none.
  static BorrowedHttpClient Current();

  HttpClient* Get() const { return alive_.expired() ? nullptr : client_; }
  explicit operator bool() const { return Get() != nullptr; }

 private:
  std::weak_ptr<const bool> alive_;
  HttpClient* client_ = nullptr;
};

}  // namespace engine
