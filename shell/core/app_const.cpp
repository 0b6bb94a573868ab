#include "shell/core/app_const.h"

#include <cctype>

#include "engine/device/application.h"

namespace Kestrel {

std::string AppConst::FrameworkRoot() {
  return engine::Application::DataPath() + "/" + std::string(AppName);
}

std::string AppConst::AppNameLower() {
  std::string lower(AppName);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

}  // namespace Kestrel
