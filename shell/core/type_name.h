#pragma once

#include <string>
#include <typeinfo>

namespace Kestrel {

// The readable name of a type ("Kestrel::SoundManager"), for error texts.
std::string TypeNameOf(const std::type_info& type);

}  // namespace Kestrel
