#include "engine/http/testing/local_https_server.h"

#include <stdexcept>
#include <vector>

namespace engine::testing {

// Runs each connection on a thread of its own, so the count of running tasks
// is the count of open connections and no pool size caps it.
class LocalHttpsServer::CountingQueue : public httplib::TaskQueue {
 public:
  explicit CountingQueue(LocalHttpsServer& owner) : owner_(owner) {}

  void enqueue(std::function<void()> connection) override {
    {
      std::lock_guard lock(owner_.mutex_);
      ++owner_.accepted_;
      ++owner_.open_;
      owner_.mostOpen_ = std::max(owner_.mostOpen_, owner_.open_);
    }
    threads_.emplace_back([this, connection = std::move(connection)] {
      connection();
      std::lock_guard lock(owner_.mutex_);
      --owner_.open_;
    });
  }

  void shutdown() override {
    for (auto& thread : threads_) thread.join();
    threads_.clear();
  }

 private:
  LocalHttpsServer& owner_;
  std::vector<std::thread> threads_;  // touched only by the accepting thread
};

LocalHttpsServer::LocalHttpsServer(const TestCertificates::Leaf& leaf)
    : server_(std::make_unique<httplib::SSLServer>(leaf.certificate.c_str(), leaf.key.c_str())) {
  if (!server_->is_valid())
    throw std::runtime_error("cannot load test server certificate " + leaf.certificate.string());
  server_->new_task_queue = [this] { return new CountingQueue(*this); };
  // Long enough that no test sees the server close a connection on its own.
  server_->set_keep_alive_max_count(100000);
  server_->set_keep_alive_timeout(2);
  // Headers and body go out as separate writes; without this the second
  // waits for the client's delayed acknowledgement.
  server_->set_tcp_nodelay(true);
}

LocalHttpsServer::~LocalHttpsServer() {
  Stop();
}

void LocalHttpsServer::Start() {
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("cannot bind the test HTTPS server to 127.0.0.1");
  // The socket already listens, so clients may connect before the loop runs.
  listener_ = std::thread([this] {
    server_->listen_after_bind();
    listenerDone_ = true;
  });
  // stop() is ignored until the accept loop runs, so wait for it here.
  while (!server_->is_running() && !listenerDone_) std::this_thread::yield();
}

void LocalHttpsServer::Stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  stopped_.notify_all();
  if (listener_.joinable()) {
    server_->stop();
    listener_.join();
  }
}

int LocalHttpsServer::OpenConnections() const {
  std::lock_guard lock(mutex_);
  return open_;
}

int LocalHttpsServer::MostOpenConnections() const {
  std::lock_guard lock(mutex_);
  return mostOpen_;
}

int LocalHttpsServer::AcceptedConnections() const {
  std::lock_guard lock(mutex_);
  return accepted_;
}

void LocalHttpsServer::WaitUntilStopped() {
  std::unique_lock lock(mutex_);
  stopped_.wait(lock, [this] { return stopping_; });
}

}  // namespace engine::testing
