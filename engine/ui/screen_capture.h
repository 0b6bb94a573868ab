#pragma once

#include <filesystem>

#include "engine/raster/outcome.h"

namespace engine {

// The engine's screenshot: the UI as the main camera shows it now, drawn at
// the camera's screen size and written as a PNG to `file`. Fails, saying why,
// when no runtime or camera is current or the file cannot be written.
//
// Main thread only.
Outcome<void> CaptureScreenshot(const std::filesystem::path& file);

}  // namespace engine
