#include "engine/window/window.h"

#include <SDL.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

// SDL connects to the desktop bus when the video system starts; libdbus keeps
// a buffer of its own until dbus_shutdown, which this SDL never calls. Not
// ours to free, so the leak checker is told to pass over it.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libdbus-1.so\n";
}

namespace engine {
namespace {

std::optional<std::filesystem::path> FindProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string folders = path ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= folders.size()) {
    const std::size_t end = std::min(folders.find(':', start), folders.size());
    const std::filesystem::path candidate = std::filesystem::path(folders.substr(start, end - start)) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return std::nullopt;
}

// An X server of our own for the test process. Xvfb picks a free display
// number itself and writes it to a pipe once it accepts clients (-displayfd),
// so there is neither a guessed number nor a wait for it to come up.
class VirtualDisplay {
 public:
  static std::unique_ptr<VirtualDisplay> Start(const std::filesystem::path& program, std::string& error) {
    int fds[2];
    if (::pipe(fds) != 0) {
      error = std::string("cannot make a pipe for Xvfb: ") + std::strerror(errno);
      return nullptr;
    }
    const std::string writeEnd = std::to_string(fds[1]);
    std::vector<std::string> arguments{program.string(), "-displayfd", writeEnd, "-screen", "0",
                                       "640x480x24",     "-nolisten",  "tcp",    "-noreset"};
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (spawned != 0) {
      ::close(fds[0]);
      error = "cannot start " + program.string() + ": " + std::strerror(spawned);
      return nullptr;
    }
    auto display = std::unique_ptr<VirtualDisplay>(new VirtualDisplay(pid));
    std::string number;
    char c = 0;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    if (number.empty()) {
      error = program.string() + " exited without opening a display";
      return nullptr;
    }
    display->name_ = ":" + number;
    return display;
  }

  ~VirtualDisplay() {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }

  const std::string& Name() const { return name_; }

 private:
  explicit VirtualDisplay(pid_t pid) : pid_(pid) {}

  pid_t pid_;
  std::string name_;
};

class WindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const auto program = FindProgram("Xvfb");
    if (!program) return;
    display_ = VirtualDisplay::Start(*program, startError_).release();
    if (display_) {
      ::setenv("DISPLAY", display_->Name().c_str(), 1);
      ::setenv("SDL_VIDEODRIVER", "x11", 1);
    }
  }
  static void TearDownTestSuite() {
    delete display_;
    display_ = nullptr;
  }

  void SetUp() override {
    if (!FindProgram("Xvfb")) GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb); the window needs a display";
    ASSERT_NE(display_, nullptr) << startError_;
  }

  static void Push(SDL_Event event) { ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError(); }

  // A mouse button event in window pixels, as the window system would send it.
  static SDL_Event Button(std::uint32_t type, std::uint32_t windowId, std::uint8_t button, int x, int y) {
    SDL_Event event{};
    event.type = type;
    event.button.windowID = windowId;
    event.button.button = button;
    event.button.x = x;
    event.button.y = y;
    return event;
  }

  static inline VirtualDisplay* display_ = nullptr;
  static inline std::string startError_;
};

// Four quadrants of a frame: red, green / blue, white.
Image Quadrants(int width, int height) {
  Image frame(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const bool right = x >= width / 2;
      const bool bottom = y >= height / 2;
      frame.Set(x, y,
                bottom ? (right ? Rgba8{255, 255, 255, 255} : Rgba8{0, 0, 255, 255})
                       : (right ? Rgba8{0, 255, 0, 255} : Rgba8{255, 0, 0, 255}));
    }
  }
  return frame;
}

TEST_F(WindowTest, PresentedFrameIsWhatTheWindowShows) {
  auto window = Window::Open("Kestrel test", 320, 240);
  ASSERT_TRUE(window) << window.error();
  EXPECT_FALSE(window->Capture());
  ASSERT_TRUE(window->Present(Quadrants(160, 120)));
  auto shown = window->Capture();
  ASSERT_TRUE(shown) << shown.error();
  ASSERT_EQ(shown->Width(), 320);
  ASSERT_EQ(shown->Height(), 240);
  const auto rgb = [&](int x, int y) {
    const Rgba8 pixel = shown->At(x, y);
    return Rgba8{pixel.r, pixel.g, pixel.b, 255};
  };
  // The frame is stretched to twice its size: each quadrant fills a quarter.
  EXPECT_EQ(rgb(40, 40), (Rgba8{255, 0, 0, 255}));
  EXPECT_EQ(rgb(280, 40), (Rgba8{0, 255, 0, 255}));
  EXPECT_EQ(rgb(40, 200), (Rgba8{0, 0, 255, 255}));
  EXPECT_EQ(rgb(280, 200), (Rgba8{255, 255, 255, 255}));

  // A frame of another size is fine too.
  ASSERT_TRUE(window->Present(Quadrants(320, 240)));
  auto again = window->Capture();
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(again->At(150, 110).r, 255);
  EXPECT_EQ(again->At(150, 110).g, 0);
}

TEST_F(WindowTest, SdlInputBecomesWindowEventsInFramePixels) {
  auto window = Window::Open("Kestrel test", 320, 240);
  ASSERT_TRUE(window) << window.error();
  ASSERT_TRUE(window->Present(Quadrants(160, 120)));
  window->PollEvents();  // whatever the window system sent on opening

  Push(Button(SDL_MOUSEBUTTONDOWN, window->Id(), SDL_BUTTON_LEFT, 100, 60));
  SDL_Event move{};
  move.type = SDL_MOUSEMOTION;
  move.motion.windowID = window->Id();
  move.motion.x = 120;
  move.motion.y = 90;
  Push(move);
  Push(Button(SDL_MOUSEBUTTONUP, window->Id(), SDL_BUTTON_LEFT, 121, 91));
  Push(Button(SDL_MOUSEBUTTONDOWN, window->Id() + 100, SDL_BUTTON_LEFT, 5, 5));  // another window's input
  SDL_Event key{};
  key.type = SDL_KEYDOWN;
  key.key.windowID = window->Id();
  key.key.keysym.sym = SDLK_ESCAPE;
  Push(key);
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  Push(quit);

  // The X server may report the window's size at any time; that is not what
  // this test is about.
  std::vector<WindowEvent> events = window->PollEvents();
  std::erase_if(events, [](const WindowEvent& event) { return event.kind == WindowEvent::Kind::Resize; });
  ASSERT_EQ(events.size(), 5u);
  using Kind = WindowEvent::Kind;
  struct Expected {
    Kind kind;
    float x, y;
    int button;
    const char* key;
  };
  // The window is twice the frame's size, so positions are halved.
  const Expected expected[] = {
      {Kind::PointerPress, 50, 30, 1, ""},
      {Kind::PointerMove, 60, 45, 0, ""},
      {Kind::PointerRelease, 60.5f, 45.5f, 1, ""},
      {Kind::KeyDown, 0, 0, 0, "Escape"},
      {Kind::Close, 0, 0, 0, ""},
  };
  for (std::size_t i = 0; i < events.size(); ++i) {
    SCOPED_TRACE("event " + std::to_string(i));
    EXPECT_EQ(events[i].kind, expected[i].kind);
    EXPECT_EQ(events[i].x, expected[i].x);
    EXPECT_EQ(events[i].y, expected[i].y);
    EXPECT_EQ(events[i].button, expected[i].button);
    EXPECT_EQ(events[i].key, expected[i].key);
  }
}

TEST_F(WindowTest, ResizedWindowReportsItsSizeAndMapsThePointerToTheFrame) {
  auto window = Window::Open("Kestrel test", 320, 240);
  ASSERT_TRUE(window) << window.error();
  ASSERT_TRUE(window->Present(Quadrants(320, 240)));
  window->PollEvents();
  SDL_SetWindowSize(SDL_GetWindowFromID(window->Id()), 640, 360);
  EXPECT_EQ(window->Width(), 640);
  EXPECT_EQ(window->Height(), 360);
  std::vector<WindowEvent> events = window->PollEvents();
  const auto resize = std::find_if(events.begin(), events.end(),
                                   [](const WindowEvent& event) { return event.kind == WindowEvent::Kind::Resize; });
  ASSERT_NE(resize, events.end());
  EXPECT_EQ(resize->width, 640);
  EXPECT_EQ(resize->height, 360);

  Push(Button(SDL_MOUSEBUTTONDOWN, window->Id(), SDL_BUTTON_RIGHT, 320, 90));
  events = window->PollEvents();
  std::erase_if(events, [](const WindowEvent& event) { return event.kind == WindowEvent::Kind::Resize; });
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, WindowEvent::Kind::PointerPress);
  EXPECT_EQ(events[0].button, 3);
  EXPECT_EQ(events[0].x, 160);
  EXPECT_EQ(events[0].y, 60);
}

TEST_F(WindowTest, WindowsOpenOneAfterAnother) {
  for (int i = 0; i < 2; ++i) {
    auto window = Window::Open("Kestrel test " + std::to_string(i), 64, 48);
    ASSERT_TRUE(window) << window.error();
    EXPECT_EQ(window->Width(), 64);
    EXPECT_EQ(window->Height(), 48);
    EXPECT_TRUE(window->Present(Image(64, 48, {1, 2, 3, 255})));
  }
}

TEST(WindowWithoutDisplayTest, OpenFailsAndSaysWhy) {
  ::unsetenv("DISPLAY");
  ::setenv("SDL_VIDEODRIVER", "x11", 1);
  auto window = Window::Open("Kestrel test", 320, 240);
  ASSERT_FALSE(window);
  EXPECT_EQ(window.error().rfind("cannot open window \"Kestrel test\": ", 0), 0u) << window.error();

  auto zero = Window::Open("Kestrel test", 0, 240);
  ASSERT_FALSE(zero);
  EXPECT_EQ(zero.error(), "cannot open window \"Kestrel test\" of size 0x240");
}

}  // namespace
}  // namespace engine
