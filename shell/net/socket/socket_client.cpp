/*
 * Keeps one TCP connection to a server and runs its connect, read and write steps on a private I/O
 * thread. The calling thread resolves the address, then hands a Connection over by posting to that
 * thread. Bytes read pass through ReceiveBuffer into events on the shared queue, and outgoing
 * buffers are framed by the caller and posted back. The queue source is the state both sides
 * share: closing from this side retires it first, and the handlers check it, so a dropped
 * connection stays silent.
 */
#include "shell/net/socket/socket_client.h"

#include <sys/socket.h>
#include <sys/time.h>

#include <array>
#include <atomic>
#include <deque>
#include <exception>
#include <thread>
#include <utility>
#include <vector>

#include <asio.hpp>

#include "shell/core/util.h"
#include "shell/net/socket/receive_buffer.h"

namespace Kestrel {
namespace {

using asio::ip::tcp;

enum class DisType { Exception = 0, Disconnect = 1 };

const char* NameOf(DisType reason) {
  return reason == DisType::Exception ? "Exception" : "Disconnect";
}

// Makes the payload of an exception or disconnect event: the code as two little-endian bytes, so
// 0x66 is stored as 66 00.
std::shared_ptr<ByteBuffer> CodeBuffer(std::int32_t code) {
  auto buffer = std::make_shared<ByteBuffer>();
  buffer->WriteShort(static_cast<std::uint16_t>(code));
  return buffer;
}

// The time-outs bind blocking calls only; the reads and writes here are
// asynchronous and never wait on them.
void SetSocketTimeouts(tcp::socket& socket) {
  timeval timeout{};
  // timeval wants whole seconds and the rest in microseconds: 2500 ms would become 2 s and 500000
  // us.
  timeout.tv_sec = SocketClient::kSocketTimeoutMilliseconds / 1000;
  timeout.tv_usec = (SocketClient::kSocketTimeoutMilliseconds % 1000) * 1000;
  ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
}

// One connection attempt and, once made, the connection. Everything but the
// atomics and the constants is touched on the I/O thread only; every
// completion holds the connection alive.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  // Runs on the calling thread. `endpoints` must not be empty, because ConnectNext reads its front
  // when every address has failed.
  Connection(asio::io_context& io, std::shared_ptr<SocketEventQueue> events, std::vector<tcp::endpoint> endpoints,
             std::atomic<std::uint64_t>& receivedBytes)
      : socket_(io),
        events_(std::move(events)),
        source_(events_->OpenSource()),
        endpoints_(std::move(endpoints)),
        receivedBytes_(receivedBytes) {}

  bool IsConnected() const { return connected_.load(std::memory_order_acquire); }

  // I/O thread: tries each address in turn.
  void ConnectNext(std::error_code lastError = {}) {
    // Closing the socket aborts a pending connect with an error, which leads back here; without
    // this check the next address would be tried after Close.
    if (!events_->IsOpen(source_)) return;
    if (next_ >= endpoints_.size()) {
      const tcp::endpoint& first = endpoints_.front();
      Disconnect(DisType::Exception, "connect to " + first.address().to_string() + ":" + std::to_string(first.port()) +
                                         " failed: " + lastError.message());
      return;
    }
    // Advancing before the attempt makes each failure move on to the next address, so the
    // recursion ends after the last one.
    const tcp::endpoint endpoint = endpoints_[next_++];
    std::error_code error;
    // Each attempt needs a freshly opened socket, since the last one has failed and open() refuses
    // a socket that is already open.
    socket_.close(error);
    socket_.open(endpoint.protocol(), error);
    if (!error) socket_.set_option(tcp::no_delay(true), error);
    if (error) {
      ConnectNext(error);
      return;
    }
    SetSocketTimeouts(socket_);
    socket_.async_connect(endpoint, [self = shared_from_this()](const std::error_code& connectError) {
      if (connectError) {
        self->ConnectNext(connectError);
        return;
      }
      // Set before the event is queued, so that a script answering Connect can send at once. If
      // the source was retired meanwhile, CloseSocket takes the flag back.
      self->connected_.store(true, std::memory_order_release);
      if (!self->events_->PushFrom(self->source_, {Protocal::Connect, std::make_shared<ByteBuffer>()})) {
        self->CloseSocket();
        return;
      }
      self->ReadNext();
    });
  }

  // Any thread: retires the connection at once; the socket closes on the
  // I/O thread.
  void Close() {
    // Retiring the source comes first, so that handlers woken by the closing socket find it closed
    // and report nothing. The posted handler keeps the connection alive after the caller drops its
    // pointer.
    events_->CloseSource(source_);
    connected_.store(false, std::memory_order_release);
    asio::post(socket_.get_executor(), [self = shared_from_this()] { self->CloseSocket(); });
  }

  // Any thread: queues `frame` for the I/O thread; frames go out one after
  // the other, never interleaved.
  void Write(std::vector<std::uint8_t> frame) {
    asio::post(socket_.get_executor(), [self = shared_from_this(), frame = std::move(frame)]() mutable {
      if (!self->events_->IsOpen(self->source_)) return;
      self->writes_.push_back(std::move(frame));
      // The frame being sent stays at the front, so a size of 1 means no write is running; a
      // second frame makes it 2 and waits for the first one's completion.
      if (self->writes_.size() == 1) self->WriteNext();
    });
  }

 private:
  void ReadNext() {
    socket_.async_read_some(
        asio::buffer(chunk_),
        [self = shared_from_this()](const std::error_code& error, std::size_t count) { self->OnRead(error, count); });
  }

  void OnRead(const std::error_code& error, std::size_t count) {
    if (!events_->IsOpen(source_)) return;  // closed from our side meanwhile
    // An orderly close by the server ends in a Disconnect event; other read errors end in an
    // Exception event.
    if (error == asio::error::eof || (!error && count < 1)) {
      Disconnect(DisType::Disconnect, "bytesRead < 1");
      return;
    }
    if (error) {
      Disconnect(DisType::Exception, error.message());
      return;
    }
    // Counted once the read's events are queued, so that whoever sees the
    // count also finds them.
    try {
      // Frames ahead of a malformed one in the same read are already queued when Append throws, so
      // they arrive before the Exception event; those behind it are dropped. Append copies an
      // incomplete tail, which frees chunk_ for the next read.
      received_.Append(std::span<const std::uint8_t>(chunk_.data(), count),
                       [this](std::span<const std::uint8_t> body) { Deliver(body); });
    } catch (const std::exception& malformed) {
      Disconnect(DisType::Exception, malformed.what());
      receivedBytes_.fetch_add(count, std::memory_order_release);
      return;
    }
    receivedBytes_.fetch_add(count, std::memory_order_release);
    // With the queue full no read is started: TCP holds the rest at the
    // server until the pump has emptied the queue and the resume comes.
    const auto resume = [weak = weak_from_this(), executor = socket_.get_executor()] {
      asio::post(executor, [weak] {
        if (const auto self = weak.lock(); self && self->events_->IsOpen(self->source_)) self->ReadNext();
      });
    };
    // Also true for a retired source, so reading ends there too.
    if (events_->PauseWhileFull(source_, resume)) return;
    ReadNext();
  }

  // A body shorter than its id fails in ReadShort, which closes the
  // connection through OnRead.
  void Deliver(std::span<const std::uint8_t> body) {
    // Reading the id moves the buffer past it, so the receiver starts at the payload: body 05 00
    // 78 79 7a gives key 5 and three unread bytes.
    auto buffer = std::make_shared<ByteBuffer>(body);
    const std::uint16_t id = buffer->ReadShort();
    events_->PushFrom(source_, {id, std::move(buffer)});
  }

  void WriteNext() {
    // asio::buffer only refers to the bytes, so the frame has to stay in writes_ while it is sent;
    // push_back on a deque leaves existing elements in place.
    asio::async_write(socket_, asio::buffer(writes_.front()),
                      [self = shared_from_this()](const std::error_code& error, std::size_t /*written*/) {
                        if (error) {
                          // A failed write is only logged; the events for a lost connection come
                          // from the connect and read paths.
                          if (self->events_->IsOpen(self->source_)) Util::LogError("OnWrite--->>>" + error.message());
                          self->writes_.clear();
                          return;
                        }
                        self->writes_.pop_front();
                        if (!self->writes_.empty()) self->WriteNext();
                      });
  }

  void Disconnect(DisType reason, const std::string& message) {
    // Closing first means IsConnected() is already false when the event is seen.
    CloseSocket();
    if (!events_->IsOpen(source_)) return;  // closed from our side: no event, no line
    // The line goes first, so that whoever sees the event finds it logged.
    Util::LogError("Connection was closed by the server:>" + message + " Distype:>" + NameOf(reason));
    const std::int32_t code = reason == DisType::Exception ? Protocal::Exception : Protocal::Disconnect;
    events_->PushLastFrom(source_, {code, CodeBuffer(code)});
  }

  void CloseSocket() {
    connected_.store(false, std::memory_order_release);
    // Errors are ignored because the socket may never have connected or may be closed already.
    std::error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
    writes_.clear();
  }

  tcp::socket socket_;
  const std::shared_ptr<SocketEventQueue> events_;
  const SocketEventQueue::Source source_;
  const std::vector<tcp::endpoint> endpoints_;
  std::atomic<std::uint64_t>& receivedBytes_;
  std::size_t next_ = 0;
  std::atomic<bool> connected_{false};
  std::array<std::uint8_t, SocketClient::MAX_READ> chunk_{};
  ReceiveBuffer received_;
  std::deque<std::vector<std::uint8_t>> writes_;
};

}  // namespace

// `io` is declared first and so destroyed last, after the members its handlers may refer to. The
// thread starts in the constructor body, when the other members exist.
struct SocketClient::Impl {
  explicit Impl(std::shared_ptr<SocketEventQueue> queue) : events(std::move(queue)) {
    thread = std::thread([this] { io.run(); });
  }
  ~Impl() {
    if (current) current->Close();
    work.reset();
    // stop() does not drain the handlers, so the CloseSocket just posted may not run; the socket
    // then closes when its Connection is destroyed. The join must precede the destruction of `io`,
    // which the thread is running.
    io.stop();
    thread.join();
    // The connections still referenced by abandoned handlers go with `io`.
    current.reset();
  }

  asio::io_context io;
  // Keeps run() from returning while there is no connection and so nothing to wait for.
  asio::executor_work_guard<asio::io_context::executor_type> work = asio::make_work_guard(io);
  std::shared_ptr<SocketEventQueue> events;
  // Runs on across connections: 5 bytes on one and 7 on the next read as 12.
  std::atomic<std::uint64_t> receivedBytes{0};
  std::shared_ptr<Connection> current;  // owned by the calling thread
  std::thread thread;
};

SocketClient::SocketClient(std::shared_ptr<SocketEventQueue> events)
    : impl_(std::make_unique<Impl>(std::move(events))) {}

SocketClient::~SocketClient() = default;

// The old connection is dropped even when the new address turns out unusable. Failures found here
// are logged and queue no event, unlike a connect attempt that fails later on the I/O thread.
void SocketClient::Connect(const std::string& host, std::int32_t port) {
  Close();
  if (host.empty()) {
    Util::LogError("host invalid");
    return;
  }
  if (port < 1 || port > 65535) {
    Util::LogError("SendConnect: port " + std::to_string(port) + " of " + host + " is not in 1..65535");
    return;
  }
  std::error_code error;
  tcp::resolver resolver(impl_->io);
  // Blocks the calling thread until the name is resolved.
  const auto results = resolver.resolve(host, std::to_string(port), error);
  if (error) {
    Util::LogError("SendConnect: cannot resolve " + host + ": " + error.message());
    return;
  }
  if (results.empty()) {
    Util::LogError("host invalid");
    return;
  }
  // Only addresses of the first result's family are kept. The first result matches itself, so the
  // list has at least one entry.
  const auto family = results.begin()->endpoint().protocol();
  std::vector<tcp::endpoint> endpoints;
  for (const auto& entry : results) {
    if (entry.endpoint().protocol() == family) endpoints.push_back(entry.endpoint());
  }
  auto connection = std::make_shared<Connection>(impl_->io, impl_->events, std::move(endpoints), impl_->receivedBytes);
  impl_->current = connection;
  asio::post(impl_->io, [connection] { connection->ConnectNext(); });
}

void SocketClient::SendMessage(ByteBuffer& buffer) {
  // Closes the buffer on every way out, including the refusals below, so a caller cannot send the
  // same buffer twice.
  struct CloseAtEnd {
    ByteBuffer& buffer;
    ~CloseAtEnd() { buffer.Close(); }
  } closeAtEnd{buffer};

  const auto body = buffer.Bytes();
  // Also guarantees that `current` is set for the Write at the end.
  if (!IsConnected()) {
    Util::LogError("client.connected----->>false");
    return;
  }
  if (body.size() > MAX_BODY) {
    Util::LogError("SendMessage: a body of " + std::to_string(body.size()) +
                   " bytes does not fit the 2-byte length (at most 65535); not sent");
    return;
  }
  std::vector<std::uint8_t> frame;
  frame.reserve(ReceiveBuffer::kLengthSize + body.size());
  // Low byte first: 258 body bytes give 02 01. Without the size check above, 65536 would wrap to
  // 00 00.
  frame.push_back(static_cast<std::uint8_t>(body.size() & 0xff));
  frame.push_back(static_cast<std::uint8_t>(body.size() >> 8));
  frame.insert(frame.end(), body.begin(), body.end());
  impl_->current->Write(std::move(frame));
}

// May be called with no connection open. Posted handlers keep the Connection alive until they have
// run.
void SocketClient::Close() {
  if (impl_->current) impl_->current->Close();
  impl_->current.reset();
}

// `current` is not synchronized, so this belongs on the thread that calls Connect and Close; only
// the flag behind it is shared with the I/O thread.
bool SocketClient::IsConnected() const {
  return impl_->current != nullptr && impl_->current->IsConnected();
}

std::uint64_t SocketClient::ReceivedByteCount() const {
  return impl_->receivedBytes.load(std::memory_order_acquire);
}

}  // namespace Kestrel
