/*
 * Exposes the byte buffer and the network manager to Lua. Most methods are bound straight to their
 * C++ members or through a small lambda that forwards the arguments. CallMethod is the exception:
 * it works on the raw Lua stack, so arguments and results pass through without conversion to C++
 * types.
 */
#include "shell/net/socket/network_manager_bindings.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "engine/lua/class_binder.h"
#include "engine/lua/script_state.h"
#include "shell/net/socket/byte_buffer.h"
#include "shell/net/socket/network_manager.h"

namespace Kestrel {
namespace {

using engine::lua::ClassBinder;

// mgr:CallMethod(func, ...) -> the results of Network.<func>(...), or
// nothing when it is missing: the same call as Util.CallMethod("Network",
// func, ...), made on the calling script's own stack.
int NetworkCallMethod(lua_State* L) {
  // Slot 1 holds the manager and slot 2 the function name; a missing or unsuitable name raises a
  // Lua error here.
  luaL_checkstring(L, 2);
  engine::lua::PushDottedPath(L, "Kestrel.Util.CallMethod");
  if (!lua_isfunction(L, -1)) return luaL_error(L, "NetworkManager.CallMethod: Kestrel.Util.CallMethod is not bound");
  // Puts the helper in the manager's slot, which the call does not need.
  lua_replace(L, 1);
  lua_pushliteral(L, "Network");
  // With "Network" moved to slot 2, mgr:CallMethod("Foo", 7) has become helper, "Network", "Foo",
  // 7.
  lua_insert(L, 2);
  // Everything above the helper is an argument: a stack of four gives three. The call removes the
  // helper and its arguments, so what is left on the stack is exactly the results to return.
  lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
  return lua_gettop(L);
}

// Without an argument, New and the constructor give a buffer for writing; with bytes, one for
// reading.
void BindByteBuffer(lua_State* L) {
  using Bytes = std::span<const std::uint8_t>;
  ClassBinder<ByteBuffer>(L, "Kestrel.ByteBuffer")
      .Function(
          "New", [] { return std::make_shared<ByteBuffer>(); },
          [](Bytes bytes) { return std::make_shared<ByteBuffer>(bytes); })
      .Constructor<>()
      .Constructor<Bytes>()
      .Method("Close", &ByteBuffer::Close)
      .Method("WriteByte", &ByteBuffer::WriteByte)
      .Method("WriteShort", &ByteBuffer::WriteShort)
      .Method("WriteInt", &ByteBuffer::WriteInt)
      .Method("WriteLong", &ByteBuffer::WriteLong)
      .Method("WriteFloat", &ByteBuffer::WriteFloat)
      .Method("WriteDouble", &ByteBuffer::WriteDouble)
      .Method("WriteString", [](ByteBuffer& self, std::string_view text) { self.WriteString(text); })
      .Method("WriteBytes", [](ByteBuffer& self, Bytes bytes) { self.WriteBytes(bytes); })
      .Method("WriteBuffer", [](ByteBuffer& self, std::string_view bytes) { self.WriteBuffer(bytes); })
      .Method("ReadByte", &ByteBuffer::ReadByte)
      .Method("ReadShort", &ByteBuffer::ReadShort)
      .Method("ReadInt", &ByteBuffer::ReadInt)
      .Method("ReadLong", &ByteBuffer::ReadLong)
      .Method("ReadFloat", &ByteBuffer::ReadFloat)
      .Method("ReadDouble", &ByteBuffer::ReadDouble)
      .Method("ReadString", &ByteBuffer::ReadString)
      .Method("ReadBytes", &ByteBuffer::ReadBytes)
      .Method("ReadBuffer", &ByteBuffer::ReadBuffer)
      .Method("ToBytes", &ByteBuffer::ToBytes)
      .Method("Flush", &ByteBuffer::Flush);
}

}  // namespace

// AddEvent takes shared ownership of the buffer, so a queued one stays alive after the script
// drops its own reference.
void BindNetworkManager(lua_State* L) {
  BindByteBuffer(L);
  ClassBinder<NetworkManager>(L, "Kestrel.NetworkManager")
      .Method("OnInit", &NetworkManager::OnInit)
      .Method("Unload", &NetworkManager::Unload)
      .RawMethod("CallMethod", NetworkCallMethod, {{"string", "..."}, "..."})
      .Method("AddEvent", [](NetworkManager& self, std::int32_t key,
                             std::shared_ptr<ByteBuffer> buffer) { self.AddEvent(key, std::move(buffer)); })
      .Method("SendConnect", &NetworkManager::SendConnect)
      .Method("SendMessage", [](NetworkManager& self, ByteBuffer* buffer) { self.SendMessage(*buffer); });
}

}  // namespace Kestrel
