#include "shell/ui/small_behaviours.h"

#include <algorithm>

#include "engine/runtime/runtime.h"
#include "engine/runtime/scene_object.h"
#include "engine/ui/text_label.h"
#include "engine/ui/widget.h"

void ScalableDialogItem::SetText(const std::string& msg) {
  engine::TextLabel* label = Text.Get();
  if (label == nullptr) return;
  label->SetOverflow(engine::LabelOverflow::ResizeFreely);
  label->SetText(msg);
  if (label->Width() > MaxWidth) {
    label->SetOverflow(engine::LabelOverflow::ResizeHeight);
    label->SetWidth(MaxWidth);
  }
  engine::Widget* background = BG.Get();
  if (background == nullptr) return;
  // Widget sizes are whole units: the gap's fraction is cut.
  background->SetWidth(std::max(static_cast<int>(static_cast<float>(label->Width()) + SizeGap.x), MinWidth));
  background->SetHeight(static_cast<int>(static_cast<float>(label->Height()) + SizeGap.y));
  if (engine::SceneObject* arrow = Arrow.Get()) {
    engine::Vector3 position = arrow->LocalPosition();
    position.y = static_cast<float>(-(background->Height() / 2));
    arrow->SetLocalPosition(position);
  }
}

void ResultEffect::UpdateLevelGold() {
  if (onUpdateLevelGold) onUpdateLevelGold(ChefIndex, FoodIndex);
}

void ResultEffect::UpdateFinalGold() {
  if (onUpdateFinalGold) onUpdateFinalGold(ChefIndex, FoodIndex);
}

void ResultEffect::AnimationEnd() {
  if (onAnimationEnd) onAnimationEnd();
}

void RestartGame::OnFirstRun() {
  Schedule("Restart", kDelaySeconds, [this] { Restart(); });
}

void RestartGame::Restart() {
  engine::Runtime& runtime = OwnerRuntime();
  if (engine::ObjectRef manager = runtime.Find("GameManager")) runtime.DestroyNow(manager);
  runtime.LoadScene("GameScene");
}

float RealTime::time() {
  const engine::Runtime* runtime = engine::Runtime::Current();
  return runtime == nullptr ? 0 : static_cast<float>(runtime->Clock().UnscaledTime());
}

float RealTime::deltaTime() {
  const engine::Runtime* runtime = engine::Runtime::Current();
  return runtime == nullptr ? 0 : static_cast<float>(runtime->Clock().UnscaledDeltaTime());
}
