#pragma once

#include <string>
#include <string_view>

#include <google/protobuf/descriptor.h>
#include <lua.hpp>

#include "engine/pb/module_state.h"

namespace engine::pb {

// Decodes `bytes` as a message of `type` (from `state.schema`) straight
// into the table at `table_index`, in the forms `state.options` chooses,
// with what libprotobuf's parser would hold for the same bytes:
// - a field present on the wire becomes `t[name]`; repeated fields become
//   arrays and maps tables (absent ones stay nil, or {} with
//   "decode_default_array"); a member of a oneof also sets
//   `t[oneof_name] = name`; a singular message sent twice is merged;
// - a field without presence that holds its zero counts as absent;
// - an enum value without a name decodes as its number (a closed enum's,
//   which the parser keeps aside, after the known values);
// - fields this schema does not know are skipped; a known field sent with a
//   wire type it cannot have is an error ("type mismatch");
// - absent fields are then answered by the type's defaults (TypeTables); `fresh_table`
//   says the table is new, so defaults may be written without looking first.
//
// Truncated or malformed data fails with the first fault found and its byte
// offset; nothing is read past the end of `bytes`. Raises no Lua error; on
// failure returns false with `error` set and leaves whatever it had stored
// in the table. `state_index` is the stack index of the state userdata.
bool DecodeToTable(lua_State* L, ModuleState& state, int state_index, const google::protobuf::Descriptor* type,
                   std::string_view bytes, int table_index, bool fresh_table, std::string& error);

}  // namespace engine::pb
