#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <lua.hpp>

namespace engine::pb {

// The byte holders of the low-level modules, as full userdata with a __gc:
// `pb.Buffer` (pb.buffer), bytes being written, and `pb.Slice` (pb.slice),
// bytes being read through a stack of views. Each owns a copy of its bytes,
// so nothing a script does to the value it came from can move them.

struct ByteBuffer {
  std::string bytes;
};

// Positions are byte offsets into `data`; a view is [begin, end) read at
// `pos`. `views` is never empty: the first is the whole slice.
struct ByteSlice {
  struct View {
    std::size_t pos = 0;
    std::size_t begin = 0;
    std::size_t end = 0;
  };
  std::string data;
  std::vector<View> views{View{}};

  View& Current() { return views.back(); }
  [[nodiscard]] std::string_view Rest() const {
    const View& view = views.back();
    return std::string_view(data).substr(view.pos, view.end - view.pos);
  }
};

inline constexpr const char* kBufferMetatable = "pb.Buffer";
inline constexpr const char* kSliceMetatable = "pb.Slice";

// Push a new, empty object with its metatable (made on first use; the
// modules add their methods to it).
ByteBuffer& NewBuffer(lua_State* L);
ByteSlice& NewSlice(lua_State* L);
// Pushes the metatable of buffers or slices, made with its __gc on first use.
void PushBufferMetatable(lua_State* L);
void PushSliceMetatable(lua_State* L);

// Pushes a module table of `functions` that are also the methods of the
// objects whose metatable `push_metatable` pushes, with `length` as __len
// and a __tostring of the type's name and address.
void PushObjectModule(lua_State* L, const luaL_Reg* functions, void (*push_metatable)(lua_State*),
                      lua_CFunction length);

ByteBuffer* ToBuffer(lua_State* L, int index);
ByteSlice* ToSlice(lua_State* L, int index);

// The bytes of the value at `index` as pb reads data: a string, a byte array
// of the binding layer, a buffer's content or what is left of a slice's
// current view. The view stays valid while the value stays on the stack and
// is not changed. False for any other value.
bool ToData(lua_State* L, int index, std::string_view& bytes);
// The same, raising "bad argument #i to 'f' (string expected, got T)" for
// any other value.
std::string_view CheckData(lua_State* L, int index);

// Data that stay put while Lua code runs: a buffer or a slice could be
// changed by a hook, so their bytes are copied; strings and byte arrays
// cannot, so they are used in place.
struct StableData {
  StableData(lua_State* L, int index, std::string_view given) : bytes(given) {
    if (lua_type(L, index) == LUA_TUSERDATA && (ToBuffer(L, index) != nullptr || ToSlice(L, index) != nullptr)) {
      copy.assign(given);
      bytes = copy;
    }
  }
  StableData(const StableData&) = delete;
  StableData& operator=(const StableData&) = delete;

  std::string copy;
  std::string_view bytes;
};

// Lua's string.sub rule for the 1-based, inclusive range [i, j] of a text of
// `length` bytes (negative positions count from the end): the 0-based start
// and the count of bytes it takes.
struct ByteRange {
  std::size_t start = 0;
  std::size_t count = 0;
};
ByteRange RangeOf(std::size_t length, lua_Number i, lua_Number j);
// The range given by the optional arguments at `i_index` and `i_index + 1`.
ByteRange OptionalRange(lua_State* L, int i_index, std::size_t length);

}  // namespace engine::pb
