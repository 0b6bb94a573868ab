#include "engine/pb/table_decoder.h"

#include <climits>
#include <memory>
#include <utility>

#include <google/protobuf/stubs/logging.h>
#include <google/protobuf/unknown_field_set.h>

#include "engine/pb/field_values.h"
#include "engine/pb/lua_values.h"
#include "engine/pb/wire_check.h"

namespace engine::pb {

namespace protobuf = google::protobuf;

namespace {

using Field = protobuf::FieldDescriptor;

void PushName(lua_State* L, const std::string& name) { lua_pushlstring(L, name.data(), name.size()); }

int WireTypeOf(protobuf::UnknownField::Type type) {
  switch (type) {
    case protobuf::UnknownField::TYPE_VARINT:
      return 0;
    case protobuf::UnknownField::TYPE_FIXED64:
      return 1;
    case protobuf::UnknownField::TYPE_LENGTH_DELIMITED:
      return 2;
    case protobuf::UnknownField::TYPE_GROUP:
      return 3;
    case protobuf::UnknownField::TYPE_FIXED32:
      return 5;
  }
  return -1;
}

class TableDecoder {
 public:
  TableDecoder(lua_State* L, const CodecOptions& options, TypeTables& tables)
      : L_(L), options_(options), tables_(tables) {}

  // `fresh_table`: the table is new, so nothing of its own can be overwritten.
  bool Fill(const protobuf::Message& message, int table, int depth, bool fresh_table) {
    if (lua_checkstack(L_, 10) == 0) return Fail("the Lua stack is exhausted");
    const protobuf::Descriptor* type = message.GetDescriptor();
    const protobuf::Reflection* reflection = message.GetReflection();
    // In copy mode with the schema's own defaults, an absent field is written
    // with its default at once, and a field without presence is read
    // whatever it holds (its zero is its default), which spares a presence
    // test per field.
    const bool write_defaults = fresh_table && tables_.CopiesSchemaDefaults(type);
    tables_.PushFieldNames(type);
    const int names = lua_gettop(L_);
    for (int i = 0; i < type->field_count(); ++i) {
      const Field* field = type->field(i);
      if (field->is_repeated()) {
        const int count = reflection->FieldSize(message, field);
        if (count == 0 && !options_.empty_arrays) continue;
        lua_rawgeti(L_, names, i + 1);
        if (!PushRepeated(message, reflection, field, count, depth)) return false;
        lua_rawset(L_, table);
        continue;
      }
      const bool read_anyway = write_defaults && !field->has_presence();
      if (!read_anyway && !reflection->HasField(message, field)) {
        if (write_defaults && AnswersDefault(field)) {
          lua_rawgeti(L_, names, i + 1);
          PushFieldDefault(L_, field, options_);
          lua_rawset(L_, table);
        }
        continue;
      }
      lua_rawgeti(L_, names, i + 1);
      if (!PushValue(SingularValue{message, reflection, field}, depth)) return false;
      lua_rawset(L_, table);
      if (const protobuf::OneofDescriptor* oneof = field->real_containing_oneof()) {
        PushName(L_, oneof->name());
        lua_rawgeti(L_, names, i + 1);
        lua_rawset(L_, table);
      }
    }
    lua_pop(L_, 1);
    if (!TakeUnknownFields(message, reflection, table)) return false;
    if (!write_defaults) tables_.Apply(type, table);
    return true;
  }

  std::string error;

 private:
  bool Fail(std::string text) {
    error = std::move(text);
    return false;
  }

  bool PushRepeated(const protobuf::Message& message, const protobuf::Reflection* reflection, const Field* field,
                    int count, int depth) {
    if (!field->is_map()) {
      lua_createtable(L_, count, 0);
      for (int j = 0; j < count; ++j) {
        if (!PushValue(RepeatedValue{message, reflection, field, j}, depth)) return false;
        lua_rawseti(L_, -2, j + 1);
      }
      return true;
    }
    const Field* key_field = field->message_type()->map_key();
    const Field* value_field = field->message_type()->map_value();
    lua_createtable(L_, 0, count);
    for (int j = 0; j < count; ++j) {
      const protobuf::Message& entry = reflection->GetRepeatedMessage(message, field, j);
      const protobuf::Reflection* entry_reflection = entry.GetReflection();
      if (!PushValue(SingularValue{entry, entry_reflection, key_field}, depth) ||
          !PushValue(SingularValue{entry, entry_reflection, value_field}, depth)) {
        return false;
      }
      lua_rawset(L_, -3);
    }
    return true;
  }

  template <typename Value>
  bool PushValue(const Value& value, int depth) {
    switch (value.field->cpp_type()) {
      case Field::CPPTYPE_INT32:
        lua_pushnumber(L_, value.Int32());
        return true;
      case Field::CPPTYPE_UINT32:
        lua_pushnumber(L_, value.UInt32());
        return true;
      case Field::CPPTYPE_INT64:
        PushInt64(L_, value.Int64(), options_.int64);
        return true;
      case Field::CPPTYPE_UINT64:
        PushUInt64(L_, value.UInt64(), options_.int64);
        return true;
      case Field::CPPTYPE_DOUBLE:
        lua_pushnumber(L_, value.Double());
        return true;
      case Field::CPPTYPE_FLOAT:
        lua_pushnumber(L_, static_cast<lua_Number>(value.Float()));
        return true;
      case Field::CPPTYPE_BOOL:
        lua_pushboolean(L_, value.Bool() ? 1 : 0);
        return true;
      case Field::CPPTYPE_ENUM:
        PushEnumValue(L_, value.field->enum_type(), value.Enum(), options_.enums);
        return true;
      case Field::CPPTYPE_STRING: {
        std::string scratch;
        const std::string& bytes = value.String(scratch);
        lua_pushlstring(L_, bytes.data(), bytes.size());
        return true;
      }
      case Field::CPPTYPE_MESSAGE:
        // Sized for every field, so that filling it never grows it.
        lua_createtable(L_, 0, value.field->message_type()->field_count());
        return Fill(value.Message(), lua_gettop(L_), depth + 1, true);
    }
    return Fail("field type " + std::string(value.field->type_name()) + " is not supported");
  }

  // The parser keeps aside what it cannot store in a field: fields this
  // schema does not know (skipped), values of a closed enum that have no
  // name (decoded as numbers), and known fields sent with the wrong wire
  // type (an error, as silently dropping them would hide a schema mismatch).
  bool TakeUnknownFields(const protobuf::Message& message, const protobuf::Reflection* reflection, int table) {
    const protobuf::UnknownFieldSet& unknown = reflection->GetUnknownFields(message);
    const protobuf::Descriptor* type = message.GetDescriptor();
    for (int k = 0; k < unknown.field_count(); ++k) {
      const protobuf::UnknownField& stored = unknown.field(k);
      const Field* field = type->FindFieldByNumber(stored.number());
      if (field == nullptr) continue;
      const int wire_type = WireTypeOf(stored.type());
      if (!AcceptsWireType(field, wire_type)) {
        return Fail("type mismatch for field '" + field->full_name() + "': " +
                    std::string(WireTypeName(ExpectedWireType(field))) + " expected, got " +
                    std::string(WireTypeName(wire_type)));
      }
      if (field->cpp_type() != Field::CPPTYPE_ENUM || wire_type != 0) continue;
      const auto number = static_cast<std::int32_t>(stored.varint());
      if (!field->is_repeated()) {
        if (reflection->HasField(message, field)) continue;
        PushName(L_, field->name());
        lua_pushnumber(L_, number);
        lua_rawset(L_, table);
        continue;
      }
      PushName(L_, field->name());
      lua_rawget(L_, table);
      if (lua_isnil(L_, -1)) {
        lua_pop(L_, 1);
        lua_newtable(L_);
        PushName(L_, field->name());
        lua_pushvalue(L_, -2);
        lua_rawset(L_, table);
      }
      lua_pushnumber(L_, number);
      lua_rawseti(L_, -2, static_cast<int>(lua_objlen(L_, -2)) + 1);
      lua_pop(L_, 1);
    }
    return true;
  }

  lua_State* L_;
  const CodecOptions& options_;
  TypeTables& tables_;
};

}  // namespace

bool DecodeToTable(lua_State* L, ModuleState& state, int state_index, protobuf::Message& message,
                   std::string_view bytes, int table_index, bool fresh_table, std::string& error) {
  const protobuf::Descriptor* type = message.GetDescriptor();
  const int base = lua_gettop(L);
  if (table_index < 0 && table_index > LUA_REGISTRYINDEX) table_index = base + 1 + table_index;
  if (state_index < 0 && state_index > LUA_REGISTRYINDEX) state_index = base + 1 + state_index;
  const std::string shown_type = DottedName(type->full_name());
  if (bytes.size() > static_cast<std::size_t>(INT_MAX)) {
    error = "data of " + std::to_string(bytes.size()) + " bytes is too large for type '" + shown_type + "'";
    return false;
  }
  bool parsed = false;
  {
    // A failed parse reaches the script as an error that says why; the
    // parser's own log line about it would only repeat that.
    const protobuf::LogSilencer quiet;
    parsed = message.ParsePartialFromArray(bytes.data(), static_cast<int>(bytes.size()));
  }
  if (!parsed) {
    const std::string fault = DescribeWireFault(bytes, type);
    error = "malformed data for type '" + shown_type + "' (" + std::to_string(bytes.size()) + " bytes)" +
            (fault.empty() ? "" : ": " + fault);
    return false;
  }
  TypeTables tables(L, state_index, state);
  TableDecoder decoder(L, state.options, tables);
  const bool decoded = decoder.Fill(message, table_index, 1, fresh_table);
  lua_settop(L, base);
  if (!decoded) error = decoder.error + " (type '" + shown_type + "')";
  return decoded;
}

}  // namespace engine::pb
