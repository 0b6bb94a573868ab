#pragma once

#include <sndfile.h>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/raster/image.h"
#include "engine/testing/shell_quoted.h"

namespace Kestrel::testing {

// Source folders of asset bundles written by tests, and bundles made from
// them by the real `kestrel-pack bundle`.
class BundleSources {
 public:
  explicit BundleSources(std::filesystem::path root) : root_(std::move(root)) {}

  std::filesystem::path Folder(const std::string& name) const { return root_ / "sources" / name; }

  void WriteText(const std::string& folder, const std::string& file, const std::string& content) const {
    const auto path = Folder(folder) / file;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
  }

  // A panel template: a design root with fit flags, a sprite "Button" from
  // the sheet "common" with a pointer listener, and `extraChildren` plain
  // children (for big templates).
  void WritePanel(const std::string& folder, const std::string& asset, int extraChildren = 0, bool fitWidth = false,
                  bool fitHeight = true) const {
    std::string children =
        R"({"name": "Button", "layer": "UI", "components": [{"type": "AtlasSprite", "atlas": "common",
           "sprite": "button", "width": 64, "height": 32}, {"type": "PointerListener"}]})";
    for (int i = 0; i < extraChildren; ++i) {
      children += R"(, {"name": "Node)" + std::to_string(i) + R"(", "position": [1, 2, 0]})";
    }
    WriteText(folder, asset + ".scene.json",
              R"({"name": ")" + asset + R"(", "layer": "UI", "scale": [2, 2, 2], "position": [5, 5, 0],
                  "components": [{"type": "DesignRoot", "fitWidth": )" +
                  (fitWidth ? std::string("true") : std::string("false")) + R"(, "fitHeight": )" +
                  (fitHeight ? std::string("true") : std::string("false")) + R"(}],
                  "children": [)" +
                  children + "]}");
  }

  // The sheet `name`: a 64x64 texture with the sprites "button" and "Icon".
  void WriteSheet(const std::string& folder, const std::string& name) const {
    std::filesystem::create_directories(Folder(folder));
    engine::Image image(64, 64, {200, 100, 50, 255});
    ASSERT_TRUE(image.SavePng(Folder(folder) / (name + ".png")));
    WriteText(folder, name + ".json",
              R"({"sprites": [{"name": "button", "x": 0, "y": 0, "width": 64, "height": 32},
                              {"name": "Icon", "x": 0, "y": 32, "width": 16, "height": 16}]})");
  }

  void WriteTexture(const std::string& folder, const std::string& name, int width, int height) const {
    const auto path = Folder(folder) / (name + ".png");
    std::filesystem::create_directories(path.parent_path());
    engine::Image image(width, height, {1, 2, 3, 255});
    ASSERT_TRUE(image.SavePng(path));
  }

  // A 16-bit WAV of `frames` frames; sample i of channel c is
  // Sample(i, c). Returns the file's path.
  std::filesystem::path WriteWav(const std::string& folder, const std::string& name, int channels, int rate,
                                 int frames) const {
    const auto path = Folder(folder) / (name + ".wav");
    std::filesystem::create_directories(path.parent_path());
    SF_INFO info{};
    info.channels = channels;
    info.samplerate = rate;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    EXPECT_NE(file, nullptr) << sf_strerror(nullptr);
    if (file == nullptr) return path;
    std::vector<float> samples;
    for (int i = 0; i < frames; ++i) {
      for (int c = 0; c < channels; ++c) samples.push_back(Sample(i, c));
    }
    sf_writef_float(file, samples.data(), frames);
    sf_close(file);
    return path;
  }
  static float Sample(int frame, int channel) {
    return 0.5f * std::sin(static_cast<float>(frame) * 0.05f + static_cast<float>(channel));
  }

  // Runs `kestrel-pack bundle` with `arguments`; its exit status and both
  // output streams.
  struct Run {
    int status = -1;
    std::string out;
    std::string err;
  };
  Run Pack(const std::string& arguments) const {
    const auto out = root_ / "pack.out";
    const auto err = root_ / "pack.err";
    const std::string command = engine::testing::ShellQuoted(KESTREL_PACK_BINARY) + " bundle " + arguments + " >" +
                                engine::testing::ShellQuoted(out.string()) + " 2>" +
                                engine::testing::ShellQuoted(err.string());
    Run run;
    const int raw = std::system(command.c_str());
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.out = ReadAll(out);
    run.err = ReadAll(err);
    return run;
  }
  // Packs source folder `folder` into `output`; fails the test when the tool does.
  void PackInto(const std::string& folder, const std::filesystem::path& output) const {
    std::filesystem::create_directories(output.parent_path());
    const Run run = Pack(Folder(folder).string() + " " + output.string());
    ASSERT_EQ(run.status, 0) << run.err;
  }

  static std::string ReadAll(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

 private:
  std::filesystem::path root_;
};

}  // namespace Kestrel::testing
