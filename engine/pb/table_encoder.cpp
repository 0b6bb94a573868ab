#include "engine/pb/table_encoder.h"

#include <cstdint>
#include <utility>

#include "engine/pb/lua_values.h"

namespace engine::pb {

namespace protobuf = google::protobuf;

namespace {

using Field = protobuf::FieldDescriptor;

class TableEncoder {
 public:
  TableEncoder(lua_State* L, SchemaRegistry& schema) : L_(L), schema_(schema) {}

  bool Fill(protobuf::Message& message, int index, int depth) {
    if (depth > kMaxTableNesting) {
      return Fail("tables nested deeper than " + std::to_string(kMaxTableNesting) +
                  " levels (does a table contain itself?)");
    }
    if (lua_checkstack(L_, 8) == 0) return Fail("the Lua stack is exhausted");
    const protobuf::Descriptor* type = message.GetDescriptor();
    const protobuf::Reflection* reflection = message.GetReflection();
    lua_pushnil(L_);
    while (lua_next(L_, index) != 0) {
      if (lua_type(L_, -2) == LUA_TSTRING) {
        std::size_t length = 0;
        const char* key = lua_tolstring(L_, -2, &length);
        const Field* field = schema_.FindField(type, {key, length});
        if (field != nullptr && !SetField(message, reflection, field, lua_gettop(L_), depth)) {
          Prepend(".", field->name(), "");
          lua_pop(L_, 2);
          return false;
        }
      }
      lua_pop(L_, 1);
    }
    return true;
  }

  std::string reason;
  std::string path;  // from the message being filled down to the failing value

 private:
  // Built by appending: GCC 12 misreads `"[" + text` at -O3 (-Wrestrict).
  void Prepend(std::string_view before, std::string_view name, std::string_view after) {
    std::string segment;
    segment.append(before).append(name).append(after);
    path.insert(0, segment);
  }

  bool Fail(std::string text) {
    reason = std::move(text);
    return false;
  }

  bool Expected(const char* what, int index) { return Fail(std::string(what) + " expected, got " + DescribeValue(L_, index)); }

  bool IntegerFault(ReadOutcome outcome, int index, const Field* field) {
    switch (outcome) {
      case ReadOutcome::WrongType:
        return Expected("number", index);
      case ReadOutcome::NotInteger:
        return Expected("integer", index);
      case ReadOutcome::OutOfRange:
      case ReadOutcome::Ok:
        break;
    }
    return Fail(DescribeValue(L_, index) + " is out of range for " + field->type_name());
  }

  bool SetField(protobuf::Message& message, const protobuf::Reflection* reflection, const Field* field, int value,
                int depth) {
    if (field->is_map()) return SetMap(message, reflection, field, value, depth);
    if (!field->is_repeated()) return Store<false>(message, reflection, field, value, depth);
    if (lua_type(L_, value) != LUA_TTABLE) return Expected("table", value);
    const auto count = static_cast<int>(lua_objlen(L_, value));
    for (int i = 1; i <= count; ++i) {
      lua_rawgeti(L_, value, i);
      const bool stored = Store<true>(message, reflection, field, lua_gettop(L_), depth);
      lua_pop(L_, 1);
      if (!stored) {
        Prepend("[", std::to_string(i), "]");
        return false;
      }
    }
    return true;
  }

  bool SetMap(protobuf::Message& message, const protobuf::Reflection* reflection, const Field* field, int value,
              int depth) {
    if (lua_type(L_, value) != LUA_TTABLE) return Expected("table", value);
    const Field* key_field = field->message_type()->map_key();
    const Field* value_field = field->message_type()->map_value();
    lua_pushnil(L_);
    while (lua_next(L_, value) != 0) {
      protobuf::Message* entry = reflection->AddMessage(&message, field);
      const protobuf::Reflection* entry_reflection = entry->GetReflection();
      // A copy of the key, since converting the key itself would confuse lua_next.
      lua_pushvalue(L_, -2);
      bool stored = Store<false>(*entry, entry_reflection, key_field, lua_gettop(L_), depth);
      lua_pop(L_, 1);
      if (stored) stored = Store<false>(*entry, entry_reflection, value_field, lua_gettop(L_), depth);
      if (!stored) {
        lua_pushvalue(L_, -2);
        const std::string key = lua_type(L_, -1) == LUA_TSTRING || lua_type(L_, -1) == LUA_TNUMBER
                                    ? std::string(lua_tostring(L_, -1))
                                    : std::string(luaL_typename(L_, -1));
        lua_pop(L_, 3);
        Prepend("[", key, "]");
        return false;
      }
      lua_pop(L_, 1);
    }
    return true;
  }

  template <bool kRepeated>
  bool Store(protobuf::Message& message, const protobuf::Reflection* reflection, const Field* field, int index,
             int depth) {
    switch (field->cpp_type()) {
      case Field::CPPTYPE_INT32:
      case Field::CPPTYPE_UINT32: {
        IntegerValue read;
        ReadOutcome outcome = ReadInteger(L_, index, read);
        std::uint32_t bits = 0;
        if (outcome == ReadOutcome::Ok && !NarrowTo32(read, bits)) outcome = ReadOutcome::OutOfRange;
        if (outcome != ReadOutcome::Ok) return IntegerFault(outcome, index, field);
        if (field->cpp_type() == Field::CPPTYPE_INT32) {
          const auto number = static_cast<std::int32_t>(bits);
          kRepeated ? reflection->AddInt32(&message, field, number) : reflection->SetInt32(&message, field, number);
        } else {
          kRepeated ? reflection->AddUInt32(&message, field, bits) : reflection->SetUInt32(&message, field, bits);
        }
        return true;
      }
      case Field::CPPTYPE_INT64:
      case Field::CPPTYPE_UINT64: {
        IntegerValue read;
        ReadOutcome outcome = ReadInteger(L_, index, read);
        std::uint64_t bits = 0;
        if (outcome == ReadOutcome::Ok && !NarrowTo64(read, bits)) outcome = ReadOutcome::OutOfRange;
        if (outcome != ReadOutcome::Ok) return IntegerFault(outcome, index, field);
        if (field->cpp_type() == Field::CPPTYPE_INT64) {
          const auto number = static_cast<std::int64_t>(bits);
          kRepeated ? reflection->AddInt64(&message, field, number) : reflection->SetInt64(&message, field, number);
        } else {
          kRepeated ? reflection->AddUInt64(&message, field, bits) : reflection->SetUInt64(&message, field, bits);
        }
        return true;
      }
      case Field::CPPTYPE_DOUBLE:
      case Field::CPPTYPE_FLOAT: {
        if (lua_isnumber(L_, index) == 0) return Expected("number", index);
        const lua_Number number = lua_tonumber(L_, index);
        if (field->cpp_type() == Field::CPPTYPE_DOUBLE) {
          kRepeated ? reflection->AddDouble(&message, field, number) : reflection->SetDouble(&message, field, number);
        } else {
          const auto narrow = static_cast<float>(number);
          kRepeated ? reflection->AddFloat(&message, field, narrow) : reflection->SetFloat(&message, field, narrow);
        }
        return true;
      }
      case Field::CPPTYPE_BOOL: {
        if (lua_type(L_, index) != LUA_TBOOLEAN) return Expected("boolean", index);
        const bool flag = lua_toboolean(L_, index) != 0;
        kRepeated ? reflection->AddBool(&message, field, flag) : reflection->SetBool(&message, field, flag);
        return true;
      }
      case Field::CPPTYPE_ENUM: {
        int number = 0;
        if (!ReadEnum(field, index, number)) return false;
        kRepeated ? reflection->AddEnumValue(&message, field, number)
                  : reflection->SetEnumValue(&message, field, number);
        return true;
      }
      case Field::CPPTYPE_STRING: {
        const int type = lua_type(L_, index);
        if (type != LUA_TSTRING && type != LUA_TNUMBER) return Expected("string", index);
        std::size_t length = 0;
        const char* text = lua_tolstring(L_, index, &length);
        std::string bytes(text, length);
        kRepeated ? reflection->AddString(&message, field, std::move(bytes))
                  : reflection->SetString(&message, field, std::move(bytes));
        return true;
      }
      case Field::CPPTYPE_MESSAGE: {
        if (lua_type(L_, index) != LUA_TTABLE) return Expected("table", index);
        protobuf::Message* inner =
            kRepeated ? reflection->AddMessage(&message, field) : reflection->MutableMessage(&message, field);
        return Fill(*inner, index, depth + 1);
      }
    }
    return Fail("field type " + std::string(field->type_name()) + " is not supported");
  }

  bool ReadEnum(const Field* field, int index, int& number) {
    const int type = lua_type(L_, index);
    if (type == LUA_TSTRING) {
      std::size_t length = 0;
      const char* name = lua_tolstring(L_, index, &length);
      const protobuf::EnumValueDescriptor* value = field->enum_type()->FindValueByName(std::string(name, length));
      if (value == nullptr) {
        std::string text(1, '\'');
        text.append(name, length).append("' is not a value of enum '").append(field->enum_type()->full_name());
        return Fail(text + "'");
      }
      number = value->number();
      return true;
    }
    if (type != LUA_TNUMBER) return Expected("enum value name or number", index);
    IntegerValue read;
    const ReadOutcome outcome = ReadInteger(L_, index, read);
    if (outcome != ReadOutcome::Ok) return IntegerFault(outcome, index, field);
    if (read.negative ? read.magnitude > (std::uint64_t{1} << 31) : read.magnitude > 0x7FFFFFFFu) {
      return IntegerFault(ReadOutcome::OutOfRange, index, field);
    }
    number = read.negative ? -static_cast<int>(read.magnitude - 1) - 1 : static_cast<int>(read.magnitude);
    return true;
  }

  lua_State* L_;
  SchemaRegistry& schema_;
};

}  // namespace

bool EncodeTable(lua_State* L, int table_index, protobuf::Message& message, SchemaRegistry& schema,
                 std::string& error) {
  if (table_index < 0 && table_index > LUA_REGISTRYINDEX) table_index = lua_gettop(L) + 1 + table_index;
  TableEncoder encoder(L, schema);
  if (encoder.Fill(message, table_index, 1)) return true;
  error = "field '" + message.GetDescriptor()->full_name() + encoder.path + "': " + encoder.reason;
  return false;
}

}  // namespace engine::pb
