#pragma once

#include <filesystem>

namespace kestrel_bench {

// The cold update: 2,000 files of 1 to 200 KB from nginx on loopback, each
// answer delayed as a phone network would, fetched by the update over four
// connections, by `curl --parallel --parallel-max 4` through the same path,
// and by the update one file at a time; frames at 60 a second, as on a
// phone. Prints one line with both ratios.
void ColdUpdate(const std::filesystem::path& folder);

}  // namespace kestrel_bench
