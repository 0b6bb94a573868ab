#include "engine/window/window.h"

#include <SDL.h>

#include <utility>

namespace engine {
namespace {

std::string SdlMessage() {
  const char* message = SDL_GetError();
  return message != nullptr && *message != '\0' ? message : "no reason given";
}

}  // namespace

struct Window::Native {
  bool videoStarted = false;
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  std::uint32_t windowId = 0;
  int textureWidth = 0;
  int textureHeight = 0;
  // The size of the last frame presented: pointer positions are mapped to it.
  int frameWidth = 0;
  int frameHeight = 0;

  ~Native() {
    if (texture) SDL_DestroyTexture(texture);
    if (renderer) SDL_DestroyRenderer(renderer);
    if (window) SDL_DestroyWindow(window);
    // The video subsystem counts its users; the last window shuts it down,
    // and SDL itself (its desktop bus connection and the like) when nothing
    // else of it is in use.
    if (videoStarted) {
      SDL_QuitSubSystem(SDL_INIT_VIDEO);
      if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) SDL_Quit();
    }
  }

  void ToFramePixels(int windowX, int windowY, float& x, float& y) const {
    int width = 0;
    int height = 0;
    SDL_GetWindowSize(window, &width, &height);
    x = static_cast<float>(windowX);
    y = static_cast<float>(windowY);
    if (width > 0 && frameWidth > 0) x = x * static_cast<float>(frameWidth) / static_cast<float>(width);
    if (height > 0 && frameHeight > 0) y = y * static_cast<float>(frameHeight) / static_cast<float>(height);
  }
};

Window::Window(std::unique_ptr<Native> native) : native_(std::move(native)) {}
Window::Window(Window&&) noexcept = default;
Window& Window::operator=(Window&&) noexcept = default;
Window::~Window() = default;

Outcome<Window> Window::Open(const std::string& title, int width, int height) {
  using Result = Outcome<Window>;
  if (width <= 0 || height <= 0) {
    return Result::Failure("cannot open window \"" + title + "\" of size " + std::to_string(width) + "x" +
                           std::to_string(height));
  }
  auto native = std::make_unique<Native>();
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    return Result::Failure("cannot open window \"" + title + "\": no video: " + SdlMessage());
  }
  native->videoStarted = true;
  native->window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width, height,
                                    SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE);
  if (!native->window) return Result::Failure("cannot open window \"" + title + "\": " + SdlMessage());
  // Frames are drawn in memory already; the software renderer only copies
  // (and stretches) them into the window system's own framebuffer, without
  // loading a GPU driver.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  native->renderer = SDL_CreateRenderer(native->window, -1, SDL_RENDERER_SOFTWARE);
  if (!native->renderer) {
    return Result::Failure("cannot open window \"" + title + "\": no renderer: " + SdlMessage());
  }
  native->windowId = SDL_GetWindowID(native->window);
  native->frameWidth = width;
  native->frameHeight = height;
  return Window(std::move(native));
}

int Window::Width() const {
  int width = 0;
  SDL_GetWindowSize(native_->window, &width, nullptr);
  return width;
}

int Window::Height() const {
  int height = 0;
  SDL_GetWindowSize(native_->window, nullptr, &height);
  return height;
}

Outcome<void> Window::Present(const Image& frame) {
  if (frame.Empty()) return Outcome<void>::Failure("cannot present an empty frame");
  Native& native = *native_;
  if (!native.texture || native.textureWidth != frame.Width() || native.textureHeight != frame.Height()) {
    if (native.texture) SDL_DestroyTexture(native.texture);
    // RGBA32 is the byte order R, G, B, A on any machine, as in an Image.
    native.texture = SDL_CreateTexture(native.renderer, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STREAMING,
                                       frame.Width(), frame.Height());
    if (!native.texture) {
      native.textureWidth = native.textureHeight = 0;
      return Outcome<void>::Failure("cannot present a " + std::to_string(frame.Width()) + "x" +
                                    std::to_string(frame.Height()) + " frame: " + SdlMessage());
    }
    native.textureWidth = frame.Width();
    native.textureHeight = frame.Height();
  }
  if (SDL_UpdateTexture(native.texture, nullptr, frame.Bytes().data(), frame.Width() * 4) != 0 ||
      SDL_RenderClear(native.renderer) != 0 || SDL_RenderCopy(native.renderer, native.texture, nullptr, nullptr) != 0) {
    return Outcome<void>::Failure("cannot present a frame: " + SdlMessage());
  }
  SDL_RenderPresent(native.renderer);
  native.frameWidth = frame.Width();
  native.frameHeight = frame.Height();
  return {};
}

std::uint32_t Window::Id() const {
  return native_->windowId;
}

Outcome<Image> Window::Capture() {
  Native& native = *native_;
  if (!native.texture) return Outcome<Image>::Failure("cannot capture the window: no frame presented yet");
  int width = 0;
  int height = 0;
  if (SDL_GetRendererOutputSize(native.renderer, &width, &height) != 0 || width <= 0 || height <= 0) {
    return Outcome<Image>::Failure("cannot capture the window: " + SdlMessage());
  }
  // The back buffer holds nothing defined after a present: draw the frame
  // again and read that, without presenting it.
  Image shown(width, height);
  if (SDL_RenderClear(native.renderer) != 0 || SDL_RenderCopy(native.renderer, native.texture, nullptr, nullptr) != 0 ||
      SDL_RenderReadPixels(native.renderer, nullptr, SDL_PIXELFORMAT_RGBA32, shown.Bytes().data(), width * 4) != 0) {
    return Outcome<Image>::Failure("cannot capture the window: " + SdlMessage());
  }
  return shown;
}

std::vector<WindowEvent> Window::PollEvents() {
  std::vector<WindowEvent> events;
  const Native& native = *native_;
  SDL_Event event;
  while (SDL_PollEvent(&event)) {
    WindowEvent out;
    switch (event.type) {
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP:
        if (event.button.windowID != native.windowId) continue;
        out.kind =
            event.type == SDL_MOUSEBUTTONDOWN ? WindowEvent::Kind::PointerPress : WindowEvent::Kind::PointerRelease;
        out.button = event.button.button;
        native.ToFramePixels(event.button.x, event.button.y, out.x, out.y);
        break;
      case SDL_MOUSEMOTION:
        if (event.motion.windowID != native.windowId) continue;
        out.kind = WindowEvent::Kind::PointerMove;
        native.ToFramePixels(event.motion.x, event.motion.y, out.x, out.y);
        break;
      case SDL_KEYDOWN:
        if (event.key.windowID != native.windowId) continue;
        out.kind = WindowEvent::Kind::KeyDown;
        out.key = SDL_GetKeyName(event.key.keysym.sym);
        break;
      case SDL_WINDOWEVENT:
        if (event.window.windowID != native.windowId) continue;
        if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
          out.kind = WindowEvent::Kind::Resize;
          out.width = event.window.data1;
          out.height = event.window.data2;
        } else if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
          out.kind = WindowEvent::Kind::Close;
        } else {
          continue;
        }
        break;
      case SDL_QUIT:
        out.kind = WindowEvent::Kind::Close;
        break;
      default:
        continue;
    }
    events.push_back(std::move(out));
  }
  return events;
}

}  // namespace engine
