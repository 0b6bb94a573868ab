/*
 * Exercises asset bundles from both ends: folders go through the pack command and come back
 * through OpenFile and the Load calls, while zips built in memory go straight to OpenBytes. The
 * pack tests write source files under a folder name, run the command, then judge its exit status,
 * error text and output file. The archive tests split failures in two: those that keep a bundle
 * from opening at all, and those that surface only when one asset is loaded. Error texts are
 * matched as fragments, so rewording a message in the packer or reader means changing it here too.
 */
#include "shell/script/managers/asset_bundle.h"

#include <zip.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/runtime/runtime.h"
#include "engine/runtime/runtime_test_support.h"
#include "engine/testing/test_folder.h"
#include "engine/ui/atlas_sprite.h"
#include "shell/script/managers/testing/bundle_fixture.h"

namespace Kestrel {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A zip of `entries` in memory, written by the zip library itself, so a test
// can hand the reader archives no builder would make.
Bytes ZipOf(const std::vector<std::pair<std::string, std::string>>& entries) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
  EXPECT_NE(archive, nullptr);
  // Closing the archive gives up its reference to the source, which would free the buffer; this
  // extra reference keeps the written bytes readable afterwards.
  zip_source_keep(buffer);
  // The archive reads the contents when it is closed; they live until then.
  std::deque<std::string> contents;
  for (const auto& [name, content] : entries) {
    // A deque does not move its elements when it grows at the end, so the pointers handed to the
    // zip library stay valid. In a vector, short strings held inside the string object would move.
    const std::string& kept = contents.emplace_back(content);
    // The final 0 tells the library not to free the data, which belongs to `contents`.
    zip_source_t* source = zip_source_buffer(archive, kept.data(), kept.size(), 0);
    EXPECT_GE(zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8), 0) << name;
  }
  // Nothing is written into the buffer until the archive closes, so the size and bytes can be read
  // only after this.
  EXPECT_EQ(zip_close(archive), 0);
  zip_source_open(buffer);
  // The position at the end is the archive's size; the second seek goes back so that the read
  // starts at the first byte.
  zip_source_seek(buffer, 0, SEEK_END);
  const zip_int64_t size = zip_source_tell(buffer);
  zip_source_seek(buffer, 0, SEEK_SET);
  Bytes bytes(static_cast<std::size_t>(size));
  zip_source_read(buffer, bytes.data(), bytes.size());
  zip_source_close(buffer);
  // Drops the reference taken by zip_source_keep, which is the last one.
  zip_source_free(buffer);
  zip_error_fini(&error);
  return bytes;
}

// Replaces every occurrence of `from` in the archive's bytes (local headers
// and central directory alike) by `to`, of the same length.
Bytes Patched(Bytes bytes, const std::string& from, const std::string& to) {
  // Equal lengths keep the name lengths and the offsets in the central directory true, so the
  // archive differs only in the replaced bytes.
  EXPECT_EQ(from.size(), to.size());
  for (auto it = bytes.begin();;) {
    it = std::search(it, bytes.end(), from.begin(), from.end());
    if (it == bytes.end()) break;
    std::copy(to.begin(), to.end(), it);
    // Searching resumes after the replacement, so the loop ends even when `to` itself contains
    // `from`.
    it += static_cast<std::ptrdiff_t>(to.size());
  }
  return bytes;
}

// `assets` goes between the brackets as it stands, so several assets are passed as one string with
// commas between them.
std::string Manifest(const std::string& assets) {
  return R"({"format": "kestrel-asset-bundle", "version": 1, "assets": [)" + assets + "]}";
}

// Opening a bundle with this asset also needs an entry assets/note.txt; without it the manifest
// names a missing entry and the bundle is refused.
const std::string kTextAsset = R"({"name": "note", "type": "text", "path": "assets/note.txt"})";

class AssetBundleTest : public ::testing::Test {
 protected:
  // The template "Hello" with one child, "Title", carrying one component
  // whose entry is `component` (the members inside its braces).
  void WriteLabelPanel(const std::string& folderName, const std::string& component) const {
    // The component text lands in the first component of the child, which is why the errors
    // expected below read "Hello/Title, component 1".
    sources.WriteText(folderName, "Hello.scene.json",
                      R"({"name": "Hello", "children": [{"name": "Title", "components": [{)" + component + "}]}]}");
  }

  // Must stay ahead of `sources`: members are initialized in the order they are declared, and
  // `sources` is built from this folder's path.
  engine::testing::TestFolder folder;
  testing::BundleSources sources{folder.Path()};
  engine::testing::LogCapture log;
};

// Takes one asset of each kind through packing, listing, opening and loading, so a kind dropped at
// one of these stages shows up here.
TEST_F(AssetBundleTest, APackedFolderListsAndLoadsEveryKind) {
  sources.WritePanel("all", "LoginPanel");
  sources.WriteSheet("all", "common");
  sources.WriteTexture("all", "ui/background", 8, 4);
  sources.WriteWav("all", "click", 2, 22050, 441);
  sources.WriteText("all", "notes/readme.txt", "hello bundle");
  // A name starting with a dot is to be left out of the pack; the listing and the count of five
  // entries both check that.
  sources.WriteText("all", ".hidden", "skipped");
  const auto file = folder.Path() / "out" / "all.ravelin";
  sources.PackInto("all", file);

  const auto listed = sources.Pack("--list " + file.string());
  ASSERT_EQ(listed.status, 0) << listed.err;
  // The kind fills a column of 12 characters, so "text" is followed by eight spaces. The space
  // after each name makes the match cover the whole name: "notes/readme " shows that the extension
  // was dropped.
  for (const char* line : {"template    LoginPanel ", "spritesheet common ", "texture     ui/background ",
                           "sound       click ", "text        notes/readme "}) {
    EXPECT_NE(listed.out.find(line), std::string::npos) << line << " in\n" << listed.out;
  }
  EXPECT_EQ(listed.out.find("hidden"), std::string::npos);

  auto opened = AssetBundle::OpenFile(file);
  ASSERT_TRUE(opened) << opened.error();
  AssetBundle& bundle = **opened;
  EXPECT_EQ(bundle.Entries().size(), 5u);

  engine::Runtime runtime;
  engine::SceneDescriptionReader reader;
  auto made = bundle.LoadTemplate("LoginPanel", reader);
  ASSERT_TRUE(made) << made.error();
  auto panel = made->Instantiate(runtime);
  ASSERT_TRUE(panel);
  auto button = panel->FindChild("Button");
  ASSERT_TRUE(button);
  auto sprite = button->GetComponent<engine::AtlasSprite>();
  ASSERT_TRUE(sprite);
  // The template holds only the atlas's name; finding it here shows that the load resolved the
  // name to the sheet packed in the same bundle.
  EXPECT_EQ(sprite->Atlas()->Name(), "common");

  auto sprites = bundle.LoadSprites("common");
  ASSERT_TRUE(sprites) << sprites.error();
  ASSERT_EQ(sprites->size(), 2u);
  EXPECT_EQ((*sprites)[1].name, "Icon");
  EXPECT_EQ((*sprites)[1].y, 32);

  auto clip = bundle.LoadSound("click");
  ASSERT_TRUE(clip) << clip.error();
  EXPECT_EQ((*clip)->channels, 2);
  EXPECT_EQ((*clip)->sampleRate, 22050);
  EXPECT_EQ((*clip)->frames, 441);
  // 441 frames at 22050 frames a second last 441 / 22050 = 0.02 seconds.
  EXPECT_DOUBLE_EQ((*clip)->LengthSeconds(), 0.02);
  // Samples are interleaved by channel, so frame 100 of channel 1 is at index 2 * 100 + 1 = 201. A
  // difference of up to 0.001 is accepted rather than exact equality asked for.
  EXPECT_NEAR((*clip)->samples[2 * 100 + 1], testing::BundleSources::Sample(100, 1), 1e-3);

  auto texture = bundle.LoadTexture("ui/background");
  ASSERT_TRUE(texture) << texture.error();
  EXPECT_EQ((*texture)->Width(), 8);
  auto text = bundle.LoadText("notes/readme");
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(*text, "hello bundle");
}

// Compares whole files, so anything beyond the folder's contents that reaches the archive, such as
// an entry's time or the order in which a directory is read, can make this fail.
TEST_F(AssetBundleTest, PackingTheSameFolderTwiceGivesTheSameBytes) {
  sources.WritePanel("same", "APanel");
  sources.WriteSheet("same", "common");
  sources.PackInto("same", folder.Path() / "one.ravelin");
  sources.PackInto("same", folder.Path() / "two.ravelin");
  EXPECT_EQ(testing::BundleSources::ReadAll(folder.Path() / "one.ravelin"),
            testing::BundleSources::ReadAll(folder.Path() / "two.ravelin"));
}

// Each case writes a folder with one thing wrong and expects the pack to end with status 1, a
// single line of error text, and no file left behind.
TEST_F(AssetBundleTest, PackStopsWithOneLineNamingTheFileAndWritesNothing) {
  struct Case {
    std::string title;
    // Gets the name of the case's folder, not its path. The functions run in the loop below, after
    // the whole table is built.
    std::function<void(const std::string& folder)> write;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"unsupported kind", [&](const std::string& f) { sources.WriteText(f, "model.fbx", "x"); },
       "model.fbx: not a kind of asset"},
      {"two files, one name",
       [&](const std::string& f) {
         // Both files yield the name "beep" once the extension is gone. Names must be unique
         // across kinds, so a text and a sound collide too.
         sources.WriteText(f, "beep.txt", "x");
         sources.WriteWav(f, "beep", 1, 8000, 10);
       },
       "gives the asset name 'beep'"},
      {"records outside the texture",
       [&](const std::string& f) {
         // The sprite starts at 0, 0 and is 9 by 9, one pixel past the 8 by 8 texture on both
         // sides.
         sources.WriteTexture(f, "sheet", 8, 8);
         sources.WriteText(f, "sheet.json",
                           R"({"sprites": [{"name": "big", "x": 0, "y": 0, "width": 9, "height": 9}]})");
       },
       "sheet.png"},
      {"a sound that does not decode", [&](const std::string& f) { sources.WriteText(f, "noise.wav", "RIFF"); },
       "noise.wav"},
      {"a template without a name", [&](const std::string& f) { sources.WriteText(f, "X.scene.json", "{}"); },
       "X.scene.json: the scene description has no \"name\""},
      // These packed, and the panel failed only once the shell built it.
      {"a template with a misspelt component type",
       [&](const std::string& f) { WriteLabelPanel(f, R"("type": "TextLable", "text": "Hi")"); },
       "Hello.scene.json: Hello/Title, component 1 (TextLable): unknown component type"},
      {"a template with a property the component does not take",
       [&](const std::string& f) { WriteLabelPanel(f, R"("type": "TextLabel", "text": "Hi", "color": "#ffffffff")"); },
       "Hello.scene.json: Hello/Title, component 1 (TextLabel): unknown property 'color'"},
      {"a template with a value of the wrong type",
       [&](const std::string& f) { WriteLabelPanel(f, R"("type": "TextLabel", "fontSize": "big")"); },
       "Hello.scene.json: Hello/Title, component 1 (TextLabel): 'fontSize' must be a whole number, not \"big\""},
      {"a template with a property a UI component does not take",
       [&](const std::string& f) { WriteLabelPanel(f, R"("type": "WrapVerticalGrid", "cellWidht": 80)"); },
       "Hello.scene.json: Hello/Title, component 1 (WrapVerticalGrid): unknown property 'cellWidht'"},
      {"a template naming an atlas the folder lacks", [&](const std::string& f) { sources.WritePanel(f, "Shop"); },
       "Shop.scene.json: Shop/Button, component 1 (AtlasSprite): no atlas named 'common'"},
      {"a template naming a sprite the sheet lacks",
       [&](const std::string& f) {
         // With the sheet present the atlas is found, so the check gets as far as the sprite's
         // name; the case before it leaves the sheet out and fails on the atlas.
         sources.WriteSheet(f, "common");
         WriteLabelPanel(f, R"("type": "AtlasSprite", "atlas": "common", "sprite": "buton")");
       },
       "Hello.scene.json: Hello/Title, component 1 (AtlasSprite): atlas 'common' has no sprite 'buton'"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].title);
    // The index gives each case a folder and an output of its own (bad0, bad1 and so on), so files
    // from one case cannot cause the error in another.
    const std::string name = "bad" + std::to_string(i);
    cases[i].write(name);
    const auto output = folder.Path() / (name + ".ravelin");
    const auto run = sources.Pack(sources.Folder(name).string() + " " + output.string());
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(cases[i].expected), std::string::npos) << run.err;
    // Exactly one newline means that the message is one line and that the line is ended.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_FALSE(std::filesystem::exists(output));
    // The output path with this suffix is checked as well, so a failed pack may not leave a
    // partial file beside the missing output.
    EXPECT_FALSE(std::filesystem::exists(output.string() + ".kestrel-bundle-tmp"));
  }
}

// The shell builds templates with the UI components' readers as well as the
// toolkit's, so the pack takes them too.
TEST_F(AssetBundleTest, TemplatesWithTheShellsUiComponentsPack) {
  // The template below names the atlas "common", and a pack fails when a template's atlas is not
  // in the folder.
  sources.WriteSheet("ui", "common");
  sources.WriteText("ui", "List.scene.json", R"({"name": "List", "components": [{"type": "DesignRoot"}],
      "children": [{"name": "Grid", "components": [{"type": "WrapVerticalGrid", "cellWidth": 80, "columnLimit": 2}]},
                   {"name": "Frame", "components": [{"type": "InverseSlicedSprite", "atlas": "common",
                                                     "sprite": "button", "width": 40}]},
                   {"name": "Corner", "components": [{"type": "PositionAdapter", "horizontalConstraint": "Left"}]}]})");
  const auto file = folder.Path() / "ui.ravelin";
  const auto run = sources.Pack(sources.Folder("ui").string() + " " + file.string());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(std::filesystem::exists(file));
}

// Status 2 means that the arguments were unusable, including a source directory that does not
// exist; status 1 means that they were fine but the work failed.
TEST_F(AssetBundleTest, TheCommandLineTellsAWrongLineFromAFailedRun) {
  // The temporary stream is closed at the end of this statement, so the text is on disk before the
  // command reads it.
  std::ofstream(folder.Path() / "plain.txt") << "not a zip";
  struct Case {
    std::string arguments;
    int status;
    std::string expected;
  };
  for (const Case& item : std::vector<Case>{
           {"", 2, "SRC_DIR and OUT (or --list FILE) is required"},
           {sources.Folder("none").string() + " out.ravelin", 2, "Directory does not exist"},
           {"--list " + (folder.Path() / "plain.txt").string(), 1, "not a bundle"},
       }) {
    SCOPED_TRACE(item.arguments);
    const auto run = sources.Pack(item.arguments);
    EXPECT_EQ(run.status, item.status);
    EXPECT_NE(run.err.find(item.expected), std::string::npos) << run.err;
  }
}

TEST_F(AssetBundleTest, HostileArchivesOpenAsNone) {
  // The well-formed archive is opened first. If it failed, the refusals below would prove nothing
  // about the defect each case adds. It also supplies the bytes for the truncated cases.
  const Bytes good = ZipOf({{"manifest.json", Manifest(kTextAsset)}, {"assets/note.txt", "hi"}});
  ASSERT_TRUE(AssetBundle::OpenBytes("good", good));
  struct Case {
    std::string title;
    Bytes bytes;
    std::string expected;
  };
  // The names to be replaced are as long as their replacements, as Patched requires. The duplicate
  // has to be patched in, because zip_file_add without the overwrite flag refuses a name already
  // present. Zero bytes fail for want of a manifest, not as "not a bundle", and the huge manifest
  // is one byte over the limit.
  std::vector<Case> cases = {
      {"empty", {}, "no entry 'manifest.json'"},
      {"garbage", Bytes(300, 0x5a), "not a bundle"},
      {"an entry escaping its folder",
       Patched(ZipOf({{"manifest.json", Manifest(kTextAsset)}, {"assets/note.txt", "hi"}, {"xx/evil", "x"}}), "xx/evil",
               "../evil"),
       "entry '../evil' leaves the bundle's folder"},
      {"an absolute entry",
       Patched(ZipOf({{"manifest.json", Manifest(kTextAsset)}, {"assets/note.txt", "hi"}, {"Xetc/pw", "x"}}), "Xetc/pw",
               "/etc/pw"),
       "entry '/etc/pw' leaves"},
      {"an entry named twice",
       Patched(ZipOf({{"manifest.json", Manifest(kTextAsset)}, {"assets/note.txt", "hi"}, {"assets/nope.txt", "x"}}),
               "assets/nope.txt", "assets/note.txt"),
       "not a bundle"},
      {"no manifest", ZipOf({{"assets/note.txt", "hi"}}), "no entry 'manifest.json'"},
      {"a manifest that is not JSON", ZipOf({{"manifest.json", "{"}}), "manifest.json is not a JSON object"},
      {"another format", ZipOf({{"manifest.json", R"({"format": "x", "version": 1, "assets": []})"}}), "not of format"},
      {"an unknown type",
       ZipOf({{"manifest.json", Manifest(R"({"name": "m", "type": "mesh", "path": "a"})")}, {"a", ""}}),
       "unknown type 'mesh'"},
      {"a missing entry", ZipOf({{"manifest.json", Manifest(kTextAsset)}}), "names a missing entry"},
      {"an asset listed twice",
       ZipOf({{"manifest.json", Manifest(kTextAsset + "," + kTextAsset)}, {"assets/note.txt", "hi"}}),
       "asset 'note' is listed twice"},
      {"a huge manifest", ZipOf({{"manifest.json", std::string(AssetBundle::MAX_MANIFEST_SIZE + 1, ' ')}}),
       "more than the limit"},
  };
  // A zip is read from the record at its very end, so losing even the last byte is enough to make
  // it unreadable.
  for (std::size_t cut : {good.size() / 4, good.size() / 2, good.size() - 1}) {
    cases.push_back({"truncated to " + std::to_string(cut), Bytes(good.begin(), good.begin() + cut), "not a bundle"});
  }
  for (const auto& item : cases) {
    SCOPED_TRACE(item.title);
    auto opened = AssetBundle::OpenBytes("hostile", item.bytes);
    // Stops the test here if an archive opens, since there is then no error to read in the lines
    // below.
    ASSERT_FALSE(opened);
    EXPECT_NE(opened.error().find(item.expected), std::string::npos) << opened.error();
    // Searching backwards from position 0 can match only at the start, so this checks that the
    // error begins with the name given to OpenBytes.
    EXPECT_EQ(opened.error().rfind("asset bundle hostile: ", 0), 0u) << opened.error();
  }
}

// The PNG of a 1 by 1 picture whose header declares 16000 by 16000 pixels.
std::string HugePng() {
  auto bytes = engine::Image(1, 1, {0, 0, 0, 255}).EncodePng();
  EXPECT_TRUE(bytes);
  std::string png(bytes->begin(), bytes->end());
  // Written as separate characters because a string made from a literal would end at the first
  // zero byte. 0x3e80 is 62 * 256 + 128 = 16000.
  const std::string side{'\0', '\0', '\x3e', '\x80'};  // 16000, big-endian
  // In a PNG the width is at byte 16, after the 8-byte signature and the header chunk's length and
  // type, and the height follows at 20. The chunk's checksum is not updated, so the size limit has
  // to be reported ahead of any complaint about the checksum.
  png.replace(16, 4, side).replace(20, 4, side);
  return png;
}

// A description nesting `levels` objects below its root.
std::string NestedTemplate(int levels) {
  // Built from the innermost object outwards, each round wrapping the text so far as the only
  // child of a new root; 0 levels gives a lone object. A loop rather than recursion keeps
  // thousands of levels cheap on the stack.
  std::string text = R"({"name": "a"})";
  for (int i = 0; i < levels; ++i) text = R"({"name": "a", "children": [)" + text + "]}";
  return text;
}

// Opening checks the manifest and the entries but does not decode assets, so this bundle opens
// although most of its contents are broken. Each load must then fail with its own error and leave
// the others usable.
TEST_F(AssetBundleTest, AHostileAssetFailsOnlyItsOwnLoad) {
  const std::string assets = kTextAsset + R"(,
      {"name": "fake", "type": "sound", "path": "assets/fake.wav"},
      {"name": "flat", "type": "texture", "path": "assets/flat.png"},
      {"name": "Huge", "type": "texture", "path": "assets/Huge.png"},
      {"name": "Broken", "type": "template", "path": "assets/Broken.scene.json"},
      {"name": "Deep", "type": "template", "path": "assets/Deep.scene.json"},
      {"name": "Picture", "type": "template", "path": "assets/Picture.scene.json"})";
  Bytes bytes = ZipOf({{"manifest.json", Manifest(assets)},
                       {"assets/note.txt", "hi"},
                       {"assets/fake.wav", "not a wave"},
                       {"assets/flat.png", "not a png"},
                       {"assets/Huge.png", HugePng()},
                       {"assets/Broken.scene.json", "{\"children\": 3}"},
                       {"assets/Deep.scene.json", NestedTemplate(7000)},
                       {"assets/Picture.scene.json",
                        R"({"name": "Picture", "components": [{"type": "TextureWidget", "texture": "Huge"}]})"}});
  auto opened = AssetBundle::OpenBytes("mixed", bytes);
  ASSERT_TRUE(opened) << opened.error();
  AssetBundle& bundle = **opened;
  engine::SceneDescriptionReader reader;

  struct Case {
    std::string title;
    std::function<std::string()> load;  // the error, or empty
    std::string expected;
  };
  // The loads return different types, hence the generic parameter. A load that unexpectedly
  // succeeds yields an empty string, which contains none of the expected texts and so fails the
  // check.
  const auto errorOf = [](const auto& outcome) { return outcome ? std::string() : outcome.error(); };
  // The template "Picture" is sound itself; its load fails because it pulls in "Huge", so the
  // message holds both names. Asking for "Broken" as a sound is answered from its type in the
  // manifest, not from its contents.
  const std::vector<Case> cases = {
      {"bytes that are not a sound", [&] { return errorOf(bundle.LoadSound("fake")); },
       "asset 'fake' of bundle mixed: cannot decode sound"},
      {"bytes that are not a PNG", [&] { return errorOf(bundle.LoadTexture("flat")); }, "asset 'flat' of bundle mixed"},
      {"a description that does not read", [&] { return errorOf(bundle.LoadTemplate("Broken", reader)); },
       "asset 'Broken' of bundle mixed"},
      {"a description nesting 7,000 objects", [&] { return errorOf(bundle.LoadTemplate("Deep", reader)); },
       "asset 'Deep' of bundle mixed: scene description: objects nested more than 64 levels deep (the limit)"},
      {"a texture declaring 16000 by 16000 pixels", [&] { return errorOf(bundle.LoadTexture("Huge")); },
       "asset 'Huge' of bundle mixed as PNG: 16000 by 16000 pixels, more than the limit of 8192 on a side"},
      {"a template using that texture", [&] { return errorOf(bundle.LoadTemplate("Picture", reader)); },
       "asset 'Picture' of bundle mixed: cannot decode asset 'Huge' of bundle mixed as PNG: 16000 by 16000"},
      {"a template asked as a sound", [&] { return errorOf(bundle.LoadSound("Broken")); },
       "is a template, not a sound"},
      {"a missing asset", [&] { return errorOf(bundle.LoadText("absent")); },
       "asset 'absent' of bundle mixed: no such asset"},
  };
  for (const auto& item : cases) {
    SCOPED_TRACE(item.title);
    const std::string error = item.load();
    EXPECT_NE(error.find(item.expected), std::string::npos) << error;
  }
  // Loaded last on purpose: the good asset must still work after all the failures above.
  auto text = bundle.LoadText("note");
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, "hi");
}

TEST_F(AssetBundleTest, AnEntryDeclaringAHugeSizeFailsItsLoad) {
  // The size fields of one stored entry, in its local header and in the
  // central directory, claim 3 GiB.
  const std::string content(1000, 'h');
  Bytes bytes = ZipOf({{"manifest.json", Manifest(R"({"name": "huge", "type": "text", "path": "assets/huge.txt"})")},
                       {"assets/huge.txt", content}});
  const std::array<std::uint8_t, 4> realSize{0xe8, 0x03, 0x00, 0x00};  // 1000, little-endian
  // Little-endian 0xc0000000, which is 3,221,225,472 bytes.
  const std::array<std::uint8_t, 4> hugeSize{0x00, 0x00, 0x00, 0xc0};
  std::size_t patched = 0;
  for (auto it = bytes.begin();;) {
    it = std::search(it, bytes.end(), realSize.begin(), realSize.end());
    if (it == bytes.end()) break;
    std::copy(hugeSize.begin(), hugeSize.end(), it);
    ++patched;
    it += 4;
  }
  // No match would leave the archive unaltered, and the test would say nothing about false sizes.
  ASSERT_GT(patched, 0u);
  // The archive itself is consistent, so it opens; the one load refuses.
  auto opened = AssetBundle::OpenBytes("sizes", bytes);
  ASSERT_TRUE(opened) << opened.error();
  auto text = (*opened)->LoadText("huge");
  ASSERT_FALSE(text);
  EXPECT_NE(text.error().find("more than the limit"), std::string::npos) << text.error();
}

// Runs the same steps with both arguments to Unload. Either way the bundle counts as unloaded and
// gives out no more templates; only what becomes of a template already handed out differs.
TEST_F(AssetBundleTest, UnloadingWithLoadedObjectsEmptiesTheTemplatesLoadedBefore) {
  sources.WritePanel("unload", "APanel");
  sources.WriteSheet("unload", "common");
  const auto file = folder.Path() / "unload.ravelin";
  sources.PackInto("unload", file);
  engine::Runtime runtime;
  engine::SceneDescriptionReader reader;
  for (const bool withObjects : {false, true}) {
    SCOPED_TRACE(withObjects ? "with loaded objects" : "bundle only");
    // Opened again in each round, because a bundle cannot load anything once it has been unloaded.
    auto bundle = AssetBundle::OpenFile(file);
    ASSERT_TRUE(bundle);
    auto made = (*bundle)->LoadTemplate("APanel", reader);
    ASSERT_TRUE(made);
    (*bundle)->Unload(withObjects);
    EXPECT_FALSE((*bundle)->IsLoaded());
    EXPECT_FALSE((*bundle)->LoadTemplate("APanel", reader));
    // `made` is held across the unload, so this tries a template that outlived its bundle's loaded
    // state.
    auto instance = made->Instantiate(runtime);
    // With false the earlier template still makes an instance; with true it makes none.
    EXPECT_EQ(static_cast<bool>(instance), !withObjects);
  }
}

}  // namespace
}  // namespace Kestrel
