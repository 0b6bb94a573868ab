#include "engine/http/testing/raw_tls_server.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <stdexcept>

namespace engine::testing {
namespace {

struct SslDeleter {
  void operator()(SSL* ssl) const { SSL_free(ssl); }
};

// The value of Content-Length in a request head, 0 when absent.
std::size_t ContentLength(std::string_view head) {
  std::string lower(head);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const auto at = lower.find("\r\ncontent-length:");
  if (at == std::string::npos) return 0;
  return std::stoul(lower.substr(at + 17));
}

}  // namespace

struct RawTlsServer::TlsContext {
  struct Deleter {
    void operator()(SSL_CTX* owned) const { SSL_CTX_free(owned); }
  };
  std::unique_ptr<SSL_CTX, Deleter> context;
};

RawTlsServer::RawTlsServer(const TestCertificates::Leaf& leaf)
    : listener_(ListenOnLoopback()), tls_(std::make_unique<TlsContext>()) {
  tls_->context.reset(SSL_CTX_new(TLS_server_method()));
  if (!tls_->context ||
      SSL_CTX_use_certificate_file(tls_->context.get(), leaf.certificate.c_str(), SSL_FILETYPE_PEM) != 1 ||
      SSL_CTX_use_PrivateKey_file(tls_->context.get(), leaf.key.c_str(), SSL_FILETYPE_PEM) != 1) {
    throw std::runtime_error("cannot load " + leaf.certificate.string() + " into the raw TLS server");
  }
  thread_ = std::thread([this] { Serve(); });
}

RawTlsServer::~RawTlsServer() {
  stopping_ = true;
  thread_.join();
}

std::vector<std::string> RawTlsServer::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void RawTlsServer::AnswerWith(std::string reply) {
  AnswerWith([reply = std::move(reply)](const std::string&) { return reply; });
}

void RawTlsServer::AnswerWith(Responder responder) {
  std::lock_guard lock(mutex_);
  responder_ = std::move(responder);
}

void RawTlsServer::Serve() {
  while (!stopping_) {
    UniqueFd connection = AcceptWithin(listener_.socket.get(), 20);
    if (connection) ServeOne(connection.get());
  }
}

void RawTlsServer::ServeOne(int socket) {
  // A client that goes quiet must not hold the serving thread forever.
  timeval limit{2, 0};
  ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  std::unique_ptr<SSL, SslDeleter> ssl(SSL_new(tls_->context.get()));
  SSL_set_fd(ssl.get(), socket);
  if (SSL_accept(ssl.get()) != 1) return;
  std::string received;
  char buffer[16384];
  std::size_t headEnd = std::string::npos;
  std::size_t expected = 0;
  while (headEnd == std::string::npos || received.size() < headEnd + 4 + expected) {
    const int read = SSL_read(ssl.get(), buffer, sizeof buffer);
    if (read <= 0) return;
    received.append(buffer, static_cast<std::size_t>(read));
    if (headEnd == std::string::npos) {
      headEnd = received.find("\r\n\r\n");
      if (headEnd != std::string::npos) expected = ContentLength(std::string_view(received).substr(0, headEnd));
    }
  }
  Responder responder;
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(received);
    responder = responder_;
  }
  const std::string reply =
      responder ? responder(received) : "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
  SSL_write(ssl.get(), reply.data(), static_cast<int>(reply.size()));
  SSL_shutdown(ssl.get());
}

}  // namespace engine::testing
