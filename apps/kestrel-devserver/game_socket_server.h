#pragma once

#include <asio.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace Kestrel::DevServer {

// The game server's few scripted replies, by message id. Every frame is a
// 2-byte little-endian body length and the body; a body starts with the
// 2-byte little-endian message id.
enum class GameMessage : std::uint16_t {
  Echo = 1,          // the reply is the frame itself, byte for byte
  Greeting = 2,      // string name -> string "Welcome to Kestrel, <name>!", int count of greetings on this connection
  Goodbye = 3,       // string "Goodbye"; the connection stays open until the client closes it
  Leaderboard = 4,   // string name -> one reply per entry, LEADERBOARD_SIZE of them, best first:
                     // int rank (from 1), int count of entries, string name, int score; the name
                     // asked with stands at rank LEADERBOARD_PLAYER_RANK
  Unknown = 0xFFFF,  // sent back for any other id: short id, string naming it
};

inline constexpr int LEADERBOARD_SIZE = 20;
inline constexpr int LEADERBOARD_PLAYER_RANK = 7;

// The scripted replies of one connection; it keeps the greeting count.
class GameConversation {
 public:
  // The reply bodies to one message body. Throws ByteBufferError for a body
  // that does not hold what its id promises.
  std::vector<std::vector<std::uint8_t>> Answer(const std::vector<std::uint8_t>& body);

 private:
  std::int32_t greetings_ = 0;
};

// A TCP server on 127.0.0.1 running the scripted replies, any number of
// connections at once, all on one I/O thread of its own. Malformed bodies (a
// body shorter than the id, a greeting without a whole string) close that
// connection with a log line. Stop (or the destructor) closes every
// connection and joins the thread; the log is not called after it returns.
class GameSocketServer {
 public:
  using Log = std::function<void(const std::string& line)>;

  explicit GameSocketServer(Log log);
  ~GameSocketServer();
  GameSocketServer(const GameSocketServer&) = delete;
  GameSocketServer& operator=(const GameSocketServer&) = delete;

  // Binds `port` (0: any free port) and starts the I/O thread. Throws
  // std::runtime_error naming the port when the bind fails.
  void Start(int port);
  void Stop();
  int Port() const { return port_; }

 private:
  class Session;
  void Accept();

  Log log_;
  asio::io_context io_;
  asio::ip::tcp::acceptor acceptor_;
  std::thread thread_;
  int port_ = 0;
};

// A frame around `body`: the 2-byte little-endian length, then the body.
std::vector<std::uint8_t> Frame(const std::vector<std::uint8_t>& body);

}  // namespace Kestrel::DevServer
