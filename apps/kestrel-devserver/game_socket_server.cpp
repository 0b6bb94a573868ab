#include "apps/kestrel-devserver/game_socket_server.h"

#include <array>
#include <memory>
#include <stdexcept>

#include "shell/net/socket/byte_buffer.h"

namespace Kestrel::DevServer {
namespace {

std::vector<std::uint8_t> Body(GameMessage id, const std::function<void(ByteBuffer&)>& payload) {
  ByteBuffer buffer;
  buffer.WriteShort(static_cast<std::uint16_t>(id));
  payload(buffer);
  return buffer.ToBytes();
}

// The other names on the leaderboard, best first.
constexpr std::array<const char*, LEADERBOARD_SIZE - 1> kRivals = {
    "Peregrine", "Gyrfalcon", "Merlin",   "Hobby",  "Saker", "Lanner",   "Osprey", "Goshawk",   "Harrier", "Buzzard",
    "Red Kite",  "Eagle Owl", "Barn Owl", "Shrike", "Swift", "Nightjar", "Hoopoe", "Bee-eater", "Wryneck"};

std::vector<std::vector<std::uint8_t>> Leaderboard(const std::string& player) {
  std::vector<std::vector<std::uint8_t>> entries;
  std::size_t rival = 0;
  for (int rank = 1; rank <= LEADERBOARD_SIZE; ++rank) {
    const std::string name = rank == LEADERBOARD_PLAYER_RANK ? player : kRivals[rival++];
    entries.push_back(Body(GameMessage::Leaderboard, [&](ByteBuffer& out) {
      out.WriteInt(rank);
      out.WriteInt(LEADERBOARD_SIZE);
      out.WriteString(name);
      out.WriteInt(9850 - 410 * (rank - 1));
    }));
  }
  return entries;
}

}  // namespace

std::vector<std::uint8_t> Frame(const std::vector<std::uint8_t>& body) {
  if (body.size() > 0xFFFF) throw std::length_error("a frame body holds at most 65535 bytes");
  std::vector<std::uint8_t> frame{static_cast<std::uint8_t>(body.size() & 0xFF),
                                  static_cast<std::uint8_t>(body.size() >> 8)};
  frame.insert(frame.end(), body.begin(), body.end());
  return frame;
}

std::vector<std::vector<std::uint8_t>> GameConversation::Answer(const std::vector<std::uint8_t>& body) {
  ByteBuffer reader(body);
  const std::uint16_t id = reader.ReadShort();
  switch (static_cast<GameMessage>(id)) {
    case GameMessage::Echo:
      return {body};
    case GameMessage::Greeting: {
      const std::string name = reader.ReadString();
      ++greetings_;
      return {Body(GameMessage::Greeting, [&](ByteBuffer& out) {
        out.WriteString("Welcome to Kestrel, " + name + "!");
        out.WriteInt(greetings_);
      })};
    }
    case GameMessage::Goodbye:
      return {Body(GameMessage::Goodbye, [](ByteBuffer& out) { out.WriteString("Goodbye"); })};
    case GameMessage::Leaderboard:
      return Leaderboard(reader.ReadString());
    default:
      return {Body(GameMessage::Unknown, [&](ByteBuffer& out) {
        out.WriteShort(id);
        out.WriteString("unknown message id " + std::to_string(id));
      })};
  }
}

// One connection: reads a length, then the body, answers, and reads on.
// Lives as long as an operation holds its shared pointer.
class GameSocketServer::Session : public std::enable_shared_from_this<Session> {
 public:
  Session(asio::ip::tcp::socket socket, const Log& log) : socket_(std::move(socket)), log_(log) {
    std::error_code ignored;
    peer_ = socket_.remote_endpoint(ignored).port();
  }

  void Start() {
    log_("game: connection from port " + std::to_string(peer_));
    ReadLength();
  }

 private:
  void ReadLength() {
    asio::async_read(socket_, asio::buffer(length_), [self = shared_from_this()](std::error_code error, std::size_t) {
      if (error) return self->Closed(error);
      self->body_.resize(self->length_[0] | (self->length_[1] << 8));
      self->ReadBody();
    });
  }

  void ReadBody() {
    asio::async_read(socket_, asio::buffer(body_), [self = shared_from_this()](std::error_code error, std::size_t) {
      if (error) return self->Closed(error);
      self->Answer();
    });
  }

  void Answer() {
    std::vector<std::vector<std::uint8_t>> reply;
    try {
      reply = conversation_.Answer(body_);
    } catch (const ByteBufferError& error) {
      log_("game: closing port " + std::to_string(peer_) + ": malformed message of " + std::to_string(body_.size()) +
           " bytes: " + error.what());
      std::error_code ignored;
      socket_.close(ignored);
      return;
    }
    log_("game: message " + std::to_string(body_.size() >= 2 ? body_[0] | (body_[1] << 8) : -1) + " (" +
         std::to_string(body_.size()) + " bytes) from port " + std::to_string(peer_));
    outgoing_.clear();
    for (const auto& body : reply) {
      const auto frame = Frame(body);
      outgoing_.insert(outgoing_.end(), frame.begin(), frame.end());
    }
    asio::async_write(socket_, asio::buffer(outgoing_),
                      [self = shared_from_this()](std::error_code error, std::size_t) {
                        if (error) return self->Closed(error);
                        self->ReadLength();
                      });
  }

  void Closed(std::error_code error) {
    if (error == asio::error::operation_aborted) return;
    log_("game: port " + std::to_string(peer_) +
         (error == asio::error::eof ? std::string(" closed the connection") : " failed: " + error.message()));
  }

  asio::ip::tcp::socket socket_;
  const Log& log_;
  unsigned short peer_ = 0;
  std::array<std::uint8_t, 2> length_{};
  std::vector<std::uint8_t> body_;
  std::vector<std::uint8_t> outgoing_;
  GameConversation conversation_;
};

GameSocketServer::GameSocketServer(Log log) : log_(std::move(log)), acceptor_(io_) {}

GameSocketServer::~GameSocketServer() {
  Stop();
}

void GameSocketServer::Start(int port) {
  const asio::ip::tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port));
  std::error_code error;
  acceptor_.open(endpoint.protocol(), error);
  if (!error) acceptor_.set_option(asio::socket_base::reuse_address(true), error);
  if (!error) acceptor_.bind(endpoint, error);
  if (!error) acceptor_.listen(asio::socket_base::max_listen_connections, error);
  if (error) {
    throw std::runtime_error("cannot listen for the game server on 127.0.0.1:" + std::to_string(port) + ": " +
                             error.message());
  }
  port_ = acceptor_.local_endpoint().port();
  Accept();
  thread_ = std::thread([this] { io_.run(); });
}

void GameSocketServer::Stop() {
  if (!thread_.joinable()) return;
  // Stopping the context drops every pending operation, and with them the
  // sessions and their sockets, when the context is destroyed or restarted.
  io_.stop();
  thread_.join();
}

void GameSocketServer::Accept() {
  acceptor_.async_accept([this](std::error_code error, asio::ip::tcp::socket socket) {
    if (error) return;
    asio::ip::tcp::no_delay noDelay(true);
    socket.set_option(noDelay, error);
    std::make_shared<Session>(std::move(socket), log_)->Start();
    Accept();
  });
}

}  // namespace Kestrel::DevServer
