// libFuzzer entry point for pb.decode. Every input is decoded as each type
// of the test schema under pcall; a table that decodes must encode again.
// A crash, a sanitizer report or a broken round trip stops the run.

#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <string>

#include "engine/pb/script_test_state.h"

namespace {

engine::pb::testing::ScriptState& Script() {
  static engine::pb::testing::ScriptState script;
  static const bool loaded = [] {
    const std::string error = script.LoadTestSchema();
    if (!error.empty()) std::fprintf(stderr, "cannot load the test schema: %s\n", error.c_str());
    return error.empty();
  }();
  if (!loaded) std::abort();
  return script;
}

constexpr const char* kDecodeEveryType = R"lua(
  for _, name in ipairs({ "kestrel.test.Everything", "kestrel.test.Scalars", "kestrel.test.TreeNode",
                          "kestrel.legacy.Settings", "kestrel.bench.PlayerState" }) do
    local ok, decoded = pcall(pb.decode, name, bytes)
    if ok then
      local encoded, message = pcall(pb.encode, name, decoded)
      if not encoded then error("decoded " .. name .. " but cannot encode it again: " .. message) end
    elseif type(decoded) ~= "string" or decoded:sub(1, 11) ~= "pb.decode: " then
      error("unexpected error: " .. tostring(decoded))
    end
  end
)lua";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  engine::pb::testing::ScriptState& script = Script();
  script.SetBytes("bytes", std::string(reinterpret_cast<const char*>(data), size));
  const std::string error = script.Run(kDecodeEveryType);
  if (!error.empty()) {
    std::fprintf(stderr, "%s\n", error.c_str());
    std::abort();
  }
  return 0;
}
