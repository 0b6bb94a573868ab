#pragma once

#include <string>

#include <google/protobuf/message.h>
#include <lua.hpp>

#include "engine/pb/schema_registry.h"

namespace engine::pb {

// The deepest nesting of message tables that encoding follows; a table that
// contains itself stops here instead of exhausting the C stack.
inline constexpr int kMaxTableNesting = 100;

// Fills `message` from the Lua table at `table_index`.
//
// The table is read with raw access, so a metatable (such as the defaults a
// decode attached) adds nothing; keys that name no field are skipped.
// Repeated fields take arrays (1..#t), maps take tables of key to value,
// enums take a value name or a number, 64-bit integers take numbers or the
// strings described in lua_values.h, strings and bytes take Lua strings (or
// numbers, as Lua converts them).
//
// Raises no Lua error and leaves the stack as it found it. On failure it
// returns false with `error` naming the field by its path from the message
// ("field 'game.Player.items[2].count': number expected, got string 'x'").
// `message` must be of a type from `schema`.
bool EncodeTable(lua_State* L, int table_index, google::protobuf::Message& message, SchemaRegistry& schema,
                 std::string& error);

}  // namespace engine::pb
