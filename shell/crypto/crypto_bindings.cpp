#include "shell/crypto/crypto_bindings.h"

#include "engine/lua/class_binder.h"
#include "shell/crypto/data_decode.h"

// The data-protection binding unit: `DataDecode`, whose byte results reach
// scripts as byte arrays and whose failures keep their own forms (input back
// with a warning, empty text, or a script error).
namespace Kestrel {

void BindCryptoClasses(lua_State* L) {
  engine::lua::ClassBinder<DataDecode>(L, "DataDecode")
      .Function("EncryptWithKey", &DataDecode::EncryptWithKey)
      .Function("DecryptWithKey", &DataDecode::DecryptWithKey)
      .Function("DecryptLuaBuffer", &DataDecode::DecryptLuaBuffer)
      .Function("EncryptLuaProto", &DataDecode::EncryptLuaProto)
      .Function("DecryptLuaProto", &DataDecode::DecryptLuaProto)
      .Function("EncryptDNS", &DataDecode::EncryptDNS)
      .Function("DecryptDNS", &DataDecode::DecryptDNS)
      .Function("CompressStringUseGZip", &DataDecode::CompressStringUseGZip)
      .Function("CompressBufferUseGZip", &DataDecode::CompressBufferUseGZip)
      .Function("UncompressStringUseGZip", &DataDecode::UncompressStringUseGZip)
      .Function("UncompressBufferUseGZip", &DataDecode::UncompressBufferUseGZip);
}

}  // namespace Kestrel
