// The demo's bundle, built from examples/demo/panels as its build script
// builds it, holds what the demo's scripts reach: the panel with its
// background, list, status line and sliced-sprite button, the list's entry
// template, the atlas both draw from, and the click sound.
#include <gtest/gtest.h>

#include "engine/runtime/runtime.h"
#include "engine/testing/test_folder.h"
#include "engine/ui/atlas_sprite.h"
#include "engine/ui/design_root.h"
#include "engine/ui/pointer_listener.h"
#include "engine/ui/scene_description.h"
#include "engine/ui/scroll_area.h"
#include "engine/ui/text_label.h"
#include "engine/ui/texture_widget.h"
#include "shell/script/managers/asset_bundle.h"
#include "shell/script/managers/bundle_builder.h"
#include "shell/ui/component_readers.h"
#include "shell/ui/wrap_vertical_grid.h"

namespace {

TEST(DemoBundle, HoldsThePanelTheListEntryTheAtlasAndTheClickTheScriptsUse) {
  const engine::testing::TestFolder folder;
  const auto file = folder.Path() / "demo.ravelin";
  engine::SceneDescriptionReader reader;
  Kestrel::RegisterUiComponents(reader);
  const auto built = Kestrel::BuildBundle(KESTREL_SOURCE_DIR "/examples/demo/panels", file, reader);
  ASSERT_TRUE(built) << built.error();
  auto opened = Kestrel::AssetBundle::OpenFile(file);
  ASSERT_TRUE(opened) << opened.error();
  Kestrel::AssetBundle& bundle = **opened;
  engine::Runtime runtime;

  // PanelManager names the object after the template: the bundle "Demo" holds "DemoPanel".
  auto panelTemplate = bundle.LoadTemplate("DemoPanel", reader);
  ASSERT_TRUE(panelTemplate) << panelTemplate.error();
  const engine::ObjectRef panel = panelTemplate->Instantiate(runtime, nullptr);
  ASSERT_TRUE(panel);
  EXPECT_EQ(panel->Name(), "DemoPanel");
  EXPECT_TRUE(panel->GetComponent<engine::DesignRoot>());
  const auto background = panel->FindChild("Background");
  ASSERT_TRUE(background);
  EXPECT_TRUE(background->GetComponent<engine::TextureWidget>()->Texture());
  const auto button = panel->FindChild("ConnectButton");
  ASSERT_TRUE(button);
  EXPECT_TRUE(button->GetComponent<engine::PointerListener>());
  const auto sprite = button->GetComponent<engine::AtlasSprite>();
  ASSERT_TRUE(sprite);
  EXPECT_EQ(sprite->DrawType(), engine::SpriteDrawType::Sliced);
  ASSERT_NE(sprite->Atlas(), nullptr);
  for (const char* name : {"button", "button_down", "frame", "entry", "badge"}) {
    EXPECT_NE(sprite->Atlas()->Find(name), nullptr) << name;
  }
  for (const char* label : {"Status", "ConnectButton/Label"}) {
    ASSERT_TRUE(panel->FindChild(label)) << label;
    EXPECT_TRUE(panel->FindChild(label)->GetComponent<engine::TextLabel>()) << label;
  }
  const auto list = panel->FindChild("List");
  ASSERT_TRUE(list);
  EXPECT_TRUE(list->GetComponent<engine::ScrollArea>());
  ASSERT_TRUE(panel->FindChild("List/Grid"));
  EXPECT_TRUE(panel->FindChild("List/Grid")->GetComponent<WrapVerticalGrid>());

  auto entryTemplate = bundle.LoadTemplate("ListEntry", reader);
  ASSERT_TRUE(entryTemplate) << entryTemplate.error();
  const engine::ObjectRef entry = entryTemplate->Instantiate(runtime, nullptr);
  for (const char* label : {"Badge/Rank", "Name", "Score"}) {
    ASSERT_TRUE(entry->FindChild(label)) << label;
    EXPECT_TRUE(entry->FindChild(label)->GetComponent<engine::TextLabel>()) << label;
  }

  const auto click = bundle.LoadSound("click");
  ASSERT_TRUE(click) << click.error();
  EXPECT_GT((*click)->LengthSeconds(), 0.05);
}

}  // namespace
