#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "shell/net/socket/byte_buffer.h"
#include "shell/net/socket/socket_event_queue.h"

namespace Kestrel {

// The game server's TCP connection: connects, frames outgoing messages,
// reassembles incoming ones and queues them, with the connection's own
// events, in the event queue it was given.
//
// Threads: the client owns one I/O thread, started when it is made and
// joined when it is destroyed; every completion (connect, read, write) and
// every operation on the socket runs there, one at a time, so the socket
// and the receive buffer need no lock of their own. Connect, SendMessage,
// Close and IsConnected are called from one other thread (the main thread).
// Besides the connected flag and the byte count (atomics), the only thing
// both threads touch is the event queue, under its lock.
//
// Events, queued from the I/O thread in this order for a connection:
// `Protocal::Connect` (an empty writing buffer) once connected, then one
// event per received frame (key = the message id, a reading buffer just
// after it), and at most one last event: `Protocal::Disconnect` when the
// server closed the stream, `Protocal::Exception` when a read failed, a
// frame was malformed (a body shorter than its 2-byte id) or the connection
// could not be made at all; that buffer holds the code written by
// WriteShort. Each buffer is a new object that the queue's reader owns.
//
// While the queue holds `SocketEventQueue::MAX_QUEUED_BYTES` not yet
// pumped, the connection reads nothing more from the socket, so TCP holds
// what the server sends beyond that; it reads on once the pump has emptied
// the queue (see SocketEventQueue).
//
// After Close (or a new Connect) returns, nothing of the old connection
// reaches the queue any more, and no disconnect event is queued for it;
// its completions may still run on the I/O thread but drop what they find.
// After destruction nothing runs: the thread is joined, pending operations
// are abandoned and the socket is closed. Events already queued stay in
// the queue, which the client shares with its owner.
//
// Logs go through `Util::LogError` (silent unless `AppConst::EnableLog` is
// on), some from the I/O thread: scripts must not write EnableLog while a
// connection is open.
class SocketClient {
 public:
  static constexpr std::size_t MAX_READ = 8192;            // bytes asked of each read
  static constexpr std::size_t MAX_BODY = 65535;           // what the 2-byte length can say
  static constexpr int kSocketTimeoutMilliseconds = 1000;  // send and receive time-outs

  explicit SocketClient(std::shared_ptr<SocketEventQueue> events);
  ~SocketClient();
  SocketClient(const SocketClient&) = delete;
  SocketClient& operator=(const SocketClient&) = delete;

  // Closes the current connection, resolves `host` on this thread and starts
  // connecting to the first resolved address's family (IPv6 or IPv4),
  // trying each address of that family in turn. An empty host or one that
  // resolves to nothing logs "host invalid"; a resolver error or a port
  // outside 1..65535 logs what failed; neither queues an event.
  void Connect(const std::string& host, std::int32_t port);

  // Sends `buffer`'s bytes as one frame (2-byte little-endian length, then
  // the body) and closes `buffer`, whatever happens. Not connected: logs
  // "client.connected----->>false" and drops the message. A body longer
  // than 65535 bytes is refused with an error log, never sent cut short.
  // Frames go out whole and in call order; a failed write logs
  // "OnWrite--->>>" + the error and queues no event.
  void SendMessage(ByteBuffer& buffer);

  // Closes the current connection, if any; no event follows.
  void Close();

  // Whether a connection exists and has completed its connect; false again
  // once it is closed from either side.
  bool IsConnected() const;

  // Bytes read from every connection so far, counted once the events of
  // their read are queued (or their connection closed), so that a thread
  // that sees the count also sees those events. Any thread.
  std::uint64_t ReceivedByteCount() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace Kestrel
