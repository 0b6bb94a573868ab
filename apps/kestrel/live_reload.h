#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "engine/runtime/handle.h"
#include "engine/runtime/runtime.h"
#include "shell/launch/state/global.h"

namespace Kestrel::app {

// What a poll of the resource server's index means for a --live run: the
// game keeps running while the index is the one its update took (the data
// folder's copy), and restarts when the server has another. A poll that
// brought no index changes nothing.
enum class IndexVerdict { Same, Changed, NotFetched };
IndexVerdict CompareIndex(const std::optional<std::string>& served, const std::optional<std::string>& taken);

// With --live the desktop shell keeps the game in step with the resource
// server while it runs, so an edit that `kestrel-devserver --watch` repacks
// is on screen a moment later.
//
// Once the game's update has taken an index (it writes the server's index
// into the data folder before it compares the tree), the index is fetched
// again every POLL_SECONDS of unscaled game time the way the update fetches
// it (its URL, "Host" and proxy, through the game's HTTP manager). When the
// server's index differs from the data folder's, the game restarts through
// the restart scene ("LoadingScene", whose RestartGame component destroys
// "GameManager" and loads "GameScene"), as the launch page's own restart
// does. The launch page of the scene that builds is skipped, as --skip-launch
// skips the first: the gate's reply and the server addresses the first page
// found are kept for the new game (the new scene's address fetcher clears
// them), and the update's size question is answered: the changed
// files are downloaded, checked and put in place and the scripts start as on
// a phone, without a box in the way. No poll runs from the restart until the
// new update has taken the new index.
//
// Lines: "kestrel: live: the CDN's index changed; restarting the game", then
// "kestrel: live: the game restarted on the new index in N ms" (from the
// change seen to the new scripts started) or, with no box to show it, the
// files the new update failed for; a start that failed is ShellRun's line. A
// poll that fails says so once until one comes through again.
//
// Threads: main thread only, between frames. Holds references to the runtime
// and the stream, which must outlive it. The poll's completion runs inside a
// frame (the HTTP client's update); it is dropped when the HTTP manager that
// sent it is gone with a restart, and never reaches a destroyed LiveReload.
class LiveReload {
 public:
  static constexpr double POLL_SECONDS = 0.25;

  LiveReload(engine::Runtime& runtime, std::ostream& out);
  ~LiveReload();
  LiveReload(const LiveReload&) = delete;
  LiveReload& operator=(const LiveReload&) = delete;

  // After each frame.
  void AfterFrame();

 private:
  struct Poll;

  void PollIndex();
  void Answered(const std::optional<std::string>& served, const std::string& failure);
  void Restart();
  // While restarting: once the restart scene has built the game scene anew,
  // skips its launch page and starts its game manager.
  void StartNewGame();
  // After that: answers the update's question, and reports the start.
  void FollowNewGame();

  engine::Runtime& runtime_;
  std::ostream& out_;
  std::shared_ptr<Poll> poll_;  // the poll in flight, if any
  double lastPoll_ = -POLL_SECONDS;
  bool failureSaid_ = false;
  engine::ComponentRef<engine::Component> indexTakenBy_;  // the game manager whose update took an index
  bool restarting_ = false;      // the restart scene runs; no poll until the new game has an index
  bool newGamePending_ = false;  // the new game's update runs
  // The gate's reply and the addresses the launch page found, from the
  // restart until the new game scene is built.
  std::optional<GlobalStateScope> foundAddresses_;
  std::chrono::steady_clock::time_point changedAt_{};
};

}  // namespace Kestrel::app
