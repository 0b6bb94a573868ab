#pragma once

#include <functional>

#include "engine/runtime/component.h"
#include "engine/runtime/handle.h"
#include "engine/ui/ui_types.h"

namespace engine {
class TextLabel;
class Widget;
}  // namespace engine

// A speech bubble that sizes its background to its text: the label grows
// freely up to `MaxWidth` and wraps beyond it, the background takes the
// label's size plus `SizeGap` (never narrower than `MinWidth`), and the
// arrow sits on the background's lower edge.
//
// Threads: main thread only.
class ScalableDialogItem : public engine::Component {
 public:
  engine::ComponentRef<engine::Widget> BG;
  engine::ComponentRef<engine::TextLabel> Text;
  engine::ObjectRef Arrow;
  int MaxWidth = 120;
  int MinWidth = 60;
  engine::Vector2 SizeGap{10, 20};

  // Shows `msg` and resizes the bubble; parts that are not set are skipped.
  void SetText(const std::string& msg);
};

// Relays the result screen's animation events to script callbacks. An event
// without a callback does nothing.
//
// Threads: main thread only; the callbacks run inside the event call.
class ResultEffect : public engine::Component {
 public:
  using OnUpdateGold = std::function<void(int chefIndex, int foodIndex)>;
  using OnAnimationEnd = std::function<void()>;

  int ChefIndex = 1;
  int FoodIndex = 1;
  OnUpdateGold onUpdateLevelGold;
  OnUpdateGold onUpdateFinalGold;
  OnAnimationEnd onAnimationEnd;

  void UpdateLevelGold();
  void UpdateFinalGold();
  void AnimationEnd();
};

// Restarts the game from whatever scene it is placed in: 0.1 seconds of game
// time after it first runs, it destroys the persistent "GameManager" object
// at once (its managers go down with it) and loads "GameScene".
//
// Threads: main thread only. Nothing happens if the component is destroyed
// before the restart is due.
class RestartGame : public engine::Component {
 public:
  static constexpr double kDelaySeconds = 0.1;

  void OnFirstRun() override;

 private:
  void Restart();
};

// The engine's clock without the game's time scale, for animations that go
// on while the game is paused. Read through the current runtime; 0 without
// one.
class RealTime : public engine::Component {
 public:
  // Unscaled seconds since start-up.
  static float time();
  // Unscaled seconds of the last frame.
  static float deltaTime();
};
