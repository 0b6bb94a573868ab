// The demo's panel template reads with the toolkit's scene descriptions and
// holds what its script reaches: the button the player clicks and the label
// the exchange is shown on.
#include <gtest/gtest.h>

#include "engine/runtime/runtime.h"
#include "engine/testing/test_folder.h"
#include "engine/ui/design_root.h"
#include "engine/ui/pointer_listener.h"
#include "engine/ui/scene_description.h"
#include "engine/ui/text_label.h"

namespace {

TEST(DemoPanel, TemplateBuildsWithTheButtonAndTheLogItsScriptUses) {
  engine::Runtime runtime;
  const engine::SceneDescriptionReader reader;
  const std::string description =
      engine::testing::ReadWholeFile(KESTREL_SOURCE_DIR "/examples/demo/panels/DemoPanel.scene.json");
  const auto built = reader.Build(runtime, description, engine::SceneAssets{});
  ASSERT_TRUE(built) << built.error();
  const engine::ObjectRef panel = *built;
  // PanelManager names the object after the template: the bundle "Demo" holds "DemoPanel".
  EXPECT_EQ(panel->Name(), "DemoPanel");
  EXPECT_TRUE(panel->GetComponent<engine::DesignRoot>());
  const engine::ObjectRef button = panel->FindChild("ConnectButton");
  ASSERT_TRUE(button);
  EXPECT_TRUE(button->GetComponent<engine::PointerListener>());
  const engine::ObjectRef log = panel->FindChild("Log");
  ASSERT_TRUE(log);
  EXPECT_TRUE(log->GetComponent<engine::TextLabel>());
}

}  // namespace
