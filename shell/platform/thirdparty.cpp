#include "shell/platform/thirdparty.h"

#include "shell/core/configuration.h"

std::string Thirdparty::EntryL() {
  return Kestrel::Configuration::Active().entryL;
}
std::string Thirdparty::EntryP() {
  return Kestrel::Configuration::Active().entryP;
}
std::string Thirdparty::EntryG() {
  return Kestrel::Configuration::Active().entryG;
}
