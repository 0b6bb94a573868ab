#pragma once

#include "shell/core/base.h"

namespace Kestrel {

// The framework's sound manager, registered as "SoundManager" so that
// scripts and `Base::SoundManager()` find it. The desktop stand-in has no
// audio output, so it has no behaviour of its own yet.
class SoundManager : public Manager {};

}  // namespace Kestrel
