#include "engine/http/http_client.h"

#include "engine/http/transfer_plan.h"
#include "engine/http/transfer_worker.h"

namespace engine {
namespace {

// The client that `Current()` finds; main thread only.
HttpClient* currentClient = nullptr;

}  // namespace

HttpClient::HttpClient() : worker_(std::make_unique<TransferWorker>()), previous_(currentClient) {
  currentClient = this;
}

HttpClient* HttpClient::Current() {
  return currentClient;
}

HttpClient::~HttpClient() {
  alive_.reset();
  if (currentClient == this) currentClient = previous_;
  worker_.reset();  // joins the worker: nothing reports after this
  for (auto& [id, request] : inFlight_) {
    request->state_ = RequestOutcome::Aborted;
    request->onFinished_ = nullptr;
    request->onProgress_ = nullptr;
  }
}

BorrowedHttpClient BorrowedHttpClient::Current() {
  return currentClient == nullptr ? BorrowedHttpClient{} : BorrowedHttpClient(*currentClient);
}

void HttpClient::FailUnsent(const HttpRequestPtr& request, std::string errorText) {
  if (!request || request->state_ != RequestOutcome::Initial) return;
  request->state_ = RequestOutcome::Error;
  request->errorText_ = std::move(errorText);
}

bool HttpClient::Send(const HttpRequestPtr& request) {
  if (!request || request->state_ != RequestOutcome::Initial) return false;
  const std::uint64_t id = nextId_++;
  request->id_ = id;
  request->state_ = RequestOutcome::Queued;
  inFlight_[id] = request;
  TransferPlanResult built = BuildTransferPlan(*request, id);
  if (!built.plan) {
    TransferEvent refused;
    refused.kind = TransferEvent::Kind::Completed;
    refused.id = id;
    refused.outcome = RequestOutcome::Error;
    refused.errorText = std::move(built.error);
    refused_.push_back(std::move(refused));
    return true;
  }
  worker_->Start(std::move(*built.plan));
  return true;
}

void HttpClient::Abort(const HttpRequestPtr& request) {
  if (!request || !inFlight_.contains(request->id_) || request->abortRequested_) return;
  request->abortRequested_ = true;
  worker_->Cancel(request->id_);
}

void HttpClient::Update() {
  std::vector<TransferEvent> events = std::exchange(refused_, {});
  for (auto& event : worker_->TakeEvents()) events.push_back(std::move(event));
  for (auto& event : events) {
    const auto found = inFlight_.find(event.id);
    if (found == inFlight_.end()) continue;
    const HttpRequestPtr request = found->second;  // alive through its callbacks
    switch (event.kind) {
      case TransferEvent::Kind::Started:
        if (!request->abortRequested_) request->state_ = RequestOutcome::Processing;
        break;
      case TransferEvent::Kind::Progress:
        if (!request->abortRequested_ && request->onProgress_) {
          request->onProgress_(request, event.downloaded, event.total);
        }
        break;
      case TransferEvent::Kind::Completed: {
        inFlight_.erase(found);
        if (request->abortRequested_) {
          request->state_ = RequestOutcome::Aborted;
          request->errorText_ = std::string(MethodToken(request->method_)) + " " + request->url_ + " aborted";
        } else {
          request->state_ = event.outcome;
          request->errorText_ = std::move(event.errorText);
          request->failedWritingBody_ = event.writeFailed;
          if (event.outcome == RequestOutcome::Finished) {
            request->response_.emplace(event.statusCode, std::move(event.body));
          }
        }
        // Dropping the callbacks breaks any cycle through a callback that holds its own request.
        const RequestFinishedCallback finished = std::move(request->onFinished_);
        request->onFinished_ = nullptr;
        request->onProgress_ = nullptr;
        if (finished) finished(request);
        break;
      }
    }
  }
}

}  // namespace engine
