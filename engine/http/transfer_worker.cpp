#include "engine/http/transfer_worker.h"

#include <algorithm>
#include <optional>
#include <stdexcept>

#include "engine/http/body_file.h"

namespace engine {

using Clock = std::chrono::steady_clock;

struct TransferWorker::Transfer {
  TransferWorker* worker = nullptr;
  TransferPlan plan;
  std::uint64_t sequence = 0;
  bool launched = false;
  bool connected = false;
  Clock::time_point connectedAt;
  std::int64_t reportedDownloaded = 0;
  std::int64_t reportedTotal = 0;
  std::optional<BodySink> body;
  char errorBuffer[CURL_ERROR_SIZE] = {};
  // curl reads these while the easy handle lives; declared before it so that
  // the handle is cleaned up first.
  curl::StringList headers;
  curl::StringList connectTo;
  curl::Mime mime;
  curl::Easy easy;
};

namespace {

std::string Describe(const TransferPlan& plan) {
  return std::string(MethodToken(plan.method)) + " " + plan.shownUrl;
}

bool GroupStopped(const TransferPlan& plan) {
  return plan.group != nullptr && plan.group->Stopped();
}

std::string TooLarge(const TransferPlan& plan) {
  return Describe(plan) + " failed: the response is larger than the limit of " + std::to_string(plan.maxResponseSize) +
         " bytes";
}

// Sets curl options in order and remembers the first that failed.
class OptionSetter {
 public:
  explicit OptionSetter(CURL* easy) : easy_(easy) {}

  template <typename Value>
  void operator()(CURLoption option, Value value) {
    if (failure_ != CURLE_OK) return;
    failure_ = curl_easy_setopt(easy_, option, value);
    if (failure_ != CURLE_OK) failedOption_ = static_cast<int>(option);
  }
  bool Failed() const { return failure_ != CURLE_OK; }
  std::string Error() const {
    return std::string("cannot set transfer option ") + std::to_string(failedOption_) + ": " +
           curl_easy_strerror(failure_);
  }

 private:
  CURL* easy_;
  CURLcode failure_ = CURLE_OK;
  int failedOption_ = 0;
};

}  // namespace

TransferWorker::TransferWorker() {
  curl::EnsureGlobalInit();
  multi_.reset(curl_multi_init());
  share_.reset(curl_share_init());
  if (!multi_ || !share_) throw std::runtime_error("cannot create the HTTP transfer worker: libcurl is out of memory");
  // One thread uses the share, so it needs no lock callbacks.
  curl_share_setopt(share_.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
  curl_share_setopt(share_.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  curl_share_setopt(share_.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  thread_ = std::thread([this] { Run(); });
}

TransferWorker::~TransferWorker() {
  stopping_ = true;
  curl_multi_wakeup(multi_.get());
  thread_.join();
}

void TransferWorker::Start(TransferPlan plan) {
  {
    std::lock_guard lock(mutex_);
    toStart_.push_back(std::move(plan));
  }
  curl_multi_wakeup(multi_.get());
}

void TransferWorker::Cancel(std::uint64_t id) {
  {
    std::lock_guard lock(mutex_);
    toCancel_.push_back(id);
  }
  curl_multi_wakeup(multi_.get());
}

std::vector<TransferEvent> TransferWorker::TakeEvents() {
  std::lock_guard lock(mutex_);
  progressEventAt_.clear();
  return std::exchange(events_, {});
}

void TransferWorker::Run() {
  while (!stopping_) {
    TakeCommands();
    StartWaiting();
    int running = 0;
    curl_multi_perform(multi_.get(), &running);
    CollectFinished();
    AbortStoppedGroups();
    ExpireOverdue();
    // Requests sent while the transfers ran compete for a freed connection
    // too: without taking them first, one ingested earlier would win it
    // whatever its priority.
    TakeCommands();
    StartWaiting();
    // curl shortens the wait to its own next timer; a wakeup ends it at once.
    curl_multi_poll(multi_.get(), nullptr, 0, WaitMilliseconds(), nullptr);
  }
  for (auto& [id, transfer] : transfers_) {
    if (transfer->launched) curl_multi_remove_handle(multi_.get(), transfer->easy.get());
  }
  transfers_.clear();
}

void TransferWorker::TakeCommands() {
  std::vector<TransferPlan> starts;
  std::vector<std::uint64_t> cancels;
  {
    std::lock_guard lock(mutex_);
    starts.swap(toStart_);
    cancels.swap(toCancel_);
  }
  for (auto& plan : starts) {
    auto transfer = std::make_unique<Transfer>();
    transfer->worker = this;
    transfer->sequence = nextSequence_++;
    transfer->plan = std::move(plan);
    const std::uint64_t id = transfer->plan.id;
    transfers_[id] = std::move(transfer);
  }
  for (const std::uint64_t id : cancels) {
    if (auto found = transfers_.find(id); found != transfers_.end()) {
      Complete(*found->second, RequestOutcome::Aborted, Describe(found->second->plan) + " aborted");
    }
  }
}

void TransferWorker::AbortStoppedGroups() {
  std::vector<Transfer*> stopped;
  for (auto& [id, transfer] : transfers_) {
    if (GroupStopped(transfer->plan)) stopped.push_back(transfer.get());
  }
  for (Transfer* transfer : stopped) {
    Complete(*transfer, RequestOutcome::Aborted, Describe(transfer->plan) + " aborted: " + transfer->plan.group->Why());
  }
}

void TransferWorker::StartWaiting() {
  // A member of a stopped group never goes out.
  AbortStoppedGroups();
  std::vector<Transfer*> waiting;
  for (auto& [id, transfer] : transfers_) {
    if (!transfer->launched) waiting.push_back(transfer.get());
  }
  if (waiting.empty()) return;
  std::sort(waiting.begin(), waiting.end(), [](const Transfer* a, const Transfer* b) {
    if (a->plan.priority != b->plan.priority) return a->plan.priority > b->plan.priority;
    return a->sequence < b->sequence;
  });
  for (Transfer* transfer : waiting) {
    if (activePerServer_[transfer->plan.serverKey] < transfer->plan.maxConnectionsPerServer) Launch(*transfer);
  }
}

void TransferWorker::Launch(Transfer& transfer) {
  const TransferPlan& plan = transfer.plan;
  transfer.easy.reset(curl_easy_init());
  if (!transfer.easy) return Complete(transfer, RequestOutcome::Error, Describe(plan) + " failed: out of memory");
  CURL* easy = transfer.easy.get();
  OptionSetter set(easy);

  set(CURLOPT_PRIVATE, static_cast<void*>(&transfer));
  set(CURLOPT_URL, plan.url.c_str());
  set(CURLOPT_PROTOCOLS_STR, "http,https");
  set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_ERRORBUFFER, transfer.errorBuffer);
  set(CURLOPT_WRITEFUNCTION, &TransferWorker::OnBody);
  set(CURLOPT_WRITEDATA, static_cast<void*>(&transfer));
  set(CURLOPT_HEADERFUNCTION, &TransferWorker::OnHeader);
  set(CURLOPT_HEADERDATA, static_cast<void*>(&transfer));
  set(CURLOPT_NOPROGRESS, 0L);
  set(CURLOPT_XFERINFOFUNCTION, &TransferWorker::OnProgress);
  set(CURLOPT_XFERINFODATA, static_cast<void*>(&transfer));
  set(CURLOPT_PREREQFUNCTION, &TransferWorker::OnConnected);
  set(CURLOPT_PREREQDATA, static_cast<void*>(&transfer));
  // A request waits for a connection still being made to its server rather
  // than open one of its own, so over HTTP/2 the requests to one server run
  // as streams of one connection; over HTTP/1.1 each then opens its own.
  set(CURLOPT_PIPEWAIT, 1L);

  // Verification is not configurable: a request either proves the server's
  // name or fails.
  set(CURLOPT_SSL_VERIFYPEER, 1L);
  set(CURLOPT_SSL_VERIFYHOST, 2L);
  set(CURLOPT_PROXY_SSL_VERIFYPEER, 1L);
  set(CURLOPT_PROXY_SSL_VERIFYHOST, 2L);
  if (!plan.caFile.empty()) {
    set(CURLOPT_CAINFO, plan.caFile.c_str());
    set(CURLOPT_PROXY_CAINFO, plan.caFile.c_str());
  }

  set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(plan.connectTimeout.count()));
  // Refuses a declared length past the limit before any of the body comes;
  // OnBody holds a body without one to the same limit.
  if (plan.maxResponseSize > 0) set(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(plan.maxResponseSize));
  // The empty proxy means direct, also when the environment names a proxy.
  set(CURLOPT_PROXY, plan.proxy.c_str());
  set(CURLOPT_NOPROXY, "");
  if (plan.connectTo) {
    if (!transfer.connectTo.Append(*plan.connectTo)) {
      return Complete(transfer, RequestOutcome::Error, Describe(plan) + " failed: out of memory");
    }
    set(CURLOPT_CONNECT_TO, transfer.connectTo.get());
  }
  transfer.body.emplace(plan.bodyFile, plan.maxResponseSize);
  std::vector<std::string> headerLines = plan.headerLines;
  for (auto& line : transfer.body->ResumeHeaders()) headerLines.push_back(std::move(line));
  for (const auto& line : headerLines) {
    if (!transfer.headers.Append(line)) {
      return Complete(transfer, RequestOutcome::Error, Describe(plan) + " failed: out of memory");
    }
  }
  set(CURLOPT_HTTPHEADER, transfer.headers.get());
  if (!plan.keepAlive) set(CURLOPT_FORBID_REUSE, 1L);
  if (plan.cookies) {
    set(CURLOPT_SHARE, share_.get());
    set(CURLOPT_COOKIEFILE, "");
  }

  switch (plan.method) {
    case HttpMethod::Get:
      set(CURLOPT_HTTPGET, 1L);
      break;
    case HttpMethod::Head:
      set(CURLOPT_NOBODY, 1L);
      break;
    case HttpMethod::Post:
      set(CURLOPT_POST, 1L);
      break;
    default:
      break;
  }
  if (plan.formEncoding == FormEncoding::UrlEncoded) {
    const std::string body = UrlEncodeForm(plan.fields);
    set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    set(CURLOPT_COPYPOSTFIELDS, body.c_str());
  } else if (plan.formEncoding == FormEncoding::Multipart) {
    transfer.mime.reset(curl_mime_init(easy));
    if (!transfer.mime) return Complete(transfer, RequestOutcome::Error, Describe(plan) + " failed: out of memory");
    for (const auto& [name, value] : plan.fields) {
      curl_mimepart* part = curl_mime_addpart(transfer.mime.get());
      if (part == nullptr || curl_mime_name(part, name.c_str()) != CURLE_OK ||
          curl_mime_data(part, value.data(), value.size()) != CURLE_OK) {
        return Complete(transfer, RequestOutcome::Error, Describe(plan) + " failed: cannot build the multipart body");
      }
    }
    set(CURLOPT_MIMEPOST, transfer.mime.get());
  } else if (plan.method == HttpMethod::Post) {
    set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
    set(CURLOPT_COPYPOSTFIELDS, "");
  }
  // A body makes curl say POST; other methods keep their own token.
  const bool hasBody = plan.formEncoding != FormEncoding::None;
  if ((plan.method != HttpMethod::Get || hasBody) && plan.method != HttpMethod::Head &&
      plan.method != HttpMethod::Post) {
    set(CURLOPT_CUSTOMREQUEST, std::string(MethodToken(plan.method)).c_str());
  }
  if (set.Failed()) return Complete(transfer, RequestOutcome::Error, Describe(plan) + " failed: " + set.Error());

  // The limits are kept above, per request; curl's own may only stand
  // higher, or it would hold back a request this worker let go.
  if (plan.maxConnectionsPerServer > hostLimitInCurl_) {
    hostLimitInCurl_ = plan.maxConnectionsPerServer;
    curl_multi_setopt(multi_.get(), CURLMOPT_MAX_HOST_CONNECTIONS, static_cast<long>(hostLimitInCurl_));
  }
  if (const CURLMcode code = curl_multi_add_handle(multi_.get(), easy); code != CURLM_OK) {
    return Complete(transfer, RequestOutcome::Error, Describe(plan) + " failed: " + curl_multi_strerror(code));
  }
  transfer.launched = true;
  ++activePerServer_[plan.serverKey];
  TransferEvent started;
  started.kind = TransferEvent::Kind::Started;
  started.id = plan.id;
  Post(std::move(started));
}

void TransferWorker::CollectFinished() {
  int remaining = 0;
  while (CURLMsg* message = curl_multi_info_read(multi_.get(), &remaining)) {
    if (message->msg != CURLMSG_DONE) continue;
    void* data = nullptr;
    curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &data);
    Transfer& transfer = *static_cast<Transfer*>(data);
    const CURLcode result = message->data.result;
    if (result == CURLE_OK && FinishBody(transfer)) {
      Complete(transfer, RequestOutcome::Finished, {});
      continue;
    }
    // A member of a stopped group that did not fail itself ends with the
    // rest of its group, after the one that failed.
    if (GroupStopped(transfer.plan) && !transfer.body->FailedWriting()) continue;
    if (result == CURLE_FILESIZE_EXCEEDED) {
      Complete(transfer, RequestOutcome::Error, TooLarge(transfer.plan));
      continue;
    }
    if (!transfer.body->Failure().empty()) {
      // The body was refused or could not be stored: say which, not curl's
      // "failed writing received data".
      Complete(transfer, RequestOutcome::Error, Describe(transfer.plan) + " failed: " + transfer.body->Failure());
      continue;
    }
    std::string why = Describe(transfer.plan) + " failed: " + curl_easy_strerror(result);
    if (transfer.errorBuffer[0] != '\0') why += std::string(" (") + transfer.errorBuffer + ")";
    if (result == CURLE_OPERATION_TIMEDOUT) {
      Complete(transfer, transfer.connected ? RequestOutcome::TimedOut : RequestOutcome::ConnectionTimedOut, why);
    } else {
      Complete(transfer, RequestOutcome::Error, why);
    }
  }
}

bool TransferWorker::FinishBody(Transfer& transfer) {
  RequestGroup::WriteScope scope(transfer.plan.group.get());
  if (!scope.Allowed()) return false;
  if (transfer.body->Finish()) return true;
  if (transfer.body->FailedWriting())
    scope.FailedWrite(Describe(transfer.plan) + " failed: " + transfer.body->Failure());
  return false;
}

void TransferWorker::ExpireOverdue() {
  const auto now = Clock::now();
  std::vector<Transfer*> overdue;
  for (auto& [id, transfer] : transfers_) {
    const auto& plan = transfer->plan;
    if (transfer->connected && plan.timeout.count() > 0 && now - transfer->connectedAt >= plan.timeout) {
      overdue.push_back(transfer.get());
    }
  }
  for (Transfer* transfer : overdue) {
    Complete(*transfer, RequestOutcome::TimedOut,
             Describe(transfer->plan) + " timed out: the response was not complete " +
                 std::to_string(transfer->plan.timeout.count()) + " ms after the connection was made");
  }
}

void TransferWorker::Complete(Transfer& transfer, RequestOutcome outcome, std::string errorText) {
  TransferEvent completed;
  completed.kind = TransferEvent::Kind::Completed;
  completed.id = transfer.plan.id;
  completed.outcome = outcome;
  completed.errorText = std::move(errorText);
  if (transfer.body) {
    completed.writeFailed = transfer.body->FailedWriting();
    // Closes the body file before the sender hears of the end; a cut body
    // stays as far as it came, to be continued.
    transfer.body->Close();
  }
  if (transfer.launched) {
    if (outcome == RequestOutcome::Finished) {
      long status = 0;
      curl_easy_getinfo(transfer.easy.get(), CURLINFO_RESPONSE_CODE, &status);
      completed.statusCode = static_cast<int>(status);
      completed.body = transfer.body->TakeMemoryBody();
    }
    curl_multi_remove_handle(multi_.get(), transfer.easy.get());
    --activePerServer_[transfer.plan.serverKey];
  }
  Post(std::move(completed));
  transfers_.erase(transfer.plan.id);
}

void TransferWorker::Post(TransferEvent event) {
  std::lock_guard lock(mutex_);
  events_.push_back(std::move(event));
}

void TransferWorker::PostProgress(Transfer& transfer, std::int64_t downloaded, std::int64_t total) {
  std::lock_guard lock(mutex_);
  if (auto pending = progressEventAt_.find(transfer.plan.id); pending != progressEventAt_.end()) {
    events_[pending->second].downloaded = downloaded;
    events_[pending->second].total = total;
    return;
  }
  TransferEvent progress;
  progress.kind = TransferEvent::Kind::Progress;
  progress.id = transfer.plan.id;
  progress.downloaded = downloaded;
  progress.total = total;
  progressEventAt_[transfer.plan.id] = events_.size();
  events_.push_back(std::move(progress));
}

int TransferWorker::WaitMilliseconds() {
  auto wait = std::chrono::milliseconds(1000);
  const auto now = Clock::now();
  for (const auto& [id, transfer] : transfers_) {
    if (!transfer->connected || transfer->plan.timeout.count() <= 0) continue;
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(transfer->connectedAt + transfer->plan.timeout - now);
    wait = std::min(wait, std::max(left, std::chrono::milliseconds(0)));
  }
  return static_cast<int>(wait.count());
}

std::size_t TransferWorker::OnBody(char* data, std::size_t size, std::size_t count, void* opaque) {
  auto& transfer = *static_cast<Transfer*>(opaque);
  const std::size_t bytes = size * count;
  // A refusal (past the plan's limit, a body file that cannot be written,
  // a stopped group) returns 0: curl ends the transfer with a write error,
  // and nothing unwinds through it. A failed write stops the group before
  // any other member writes again.
  RequestGroup::WriteScope scope(transfer.plan.group.get());
  if (!scope.Allowed()) return 0;
  if (transfer.body->Write(data, bytes)) return bytes;
  if (transfer.body->FailedWriting())
    scope.FailedWrite(Describe(transfer.plan) + " failed: " + transfer.body->Failure());
  return 0;
}

std::size_t TransferWorker::OnHeader(char* data, std::size_t size, std::size_t count, void* opaque) {
  auto& transfer = *static_cast<Transfer*>(opaque);
  const std::size_t bytes = size * count;
  try {
    transfer.body->OnHeaderLine(std::string_view(data, bytes));
  } catch (...) {
    return 0;
  }
  return bytes;
}

int TransferWorker::OnProgress(void* opaque, curl_off_t downloadTotal, curl_off_t downloaded, curl_off_t, curl_off_t) {
  auto& transfer = *static_cast<Transfer*>(opaque);
  if (!transfer.plan.reportsProgress) return 0;
  // A continued body file counts from its start, the part kept included.
  const curl_off_t offset = transfer.body ? transfer.body->Offset() : 0;
  downloaded += offset;
  if (downloadTotal > 0) downloadTotal += offset;
  if (downloaded == transfer.reportedDownloaded && downloadTotal == transfer.reportedTotal) return 0;
  transfer.reportedDownloaded = downloaded;
  transfer.reportedTotal = downloadTotal;
  try {
    transfer.worker->PostProgress(transfer, downloaded, downloadTotal);
  } catch (...) {
    return 1;  // aborts the transfer rather than unwinding through curl
  }
  return 0;
}

int TransferWorker::OnConnected(void* opaque, char*, char*, int, int) {
  auto& transfer = *static_cast<Transfer*>(opaque);
  if (!transfer.connected) {
    transfer.connected = true;
    transfer.connectedAt = Clock::now();
  }
  return CURL_PREREQFUNC_OK;
}

}  // namespace engine
