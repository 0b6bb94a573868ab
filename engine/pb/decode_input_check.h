#pragma once

// The check the pb.decode fuzz target makes of every input, shared with the
// test that replays its seed inputs in every build.

#include <string>
#include <string_view>

namespace engine::pb::testing {

// Decodes `bytes` as each type of the test schema in a fresh script state
// with pcall; a table that decodes must encode again. Where libprotobuf
// parses `bytes` as one of the round-trip types without unknown fields, the
// script's decode and encode must give what libprotobuf's serializer writes:
// byte for byte where the message has no maps, entry for entry where it has.
// Two things are not the script's to keep and are set aside before
// comparing: the payload of a NaN (the virtual machine keeps one NaN of its
// own for every NaN) and the earlier entries of a map key sent twice (the
// parser keeps every entry until the map is read, the table the last).
//
// Returns "" when every check holds, otherwise what failed.
std::string CheckDecodeInput(std::string_view bytes);

}  // namespace engine::pb::testing
