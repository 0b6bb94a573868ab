#include "engine/pb/table_encoder.h"

#include <bit>
#include <cassert>
#include <climits>
#include <cstdint>
#include <deque>
#include <utility>
#include <vector>

#include "engine/lua/byte_array.h"
#include "engine/pb/lua_values.h"
#include "engine/pb/wire_check.h"
#include "engine/pb/wire_writer.h"

namespace engine::pb {

namespace protobuf = google::protobuf;

namespace {

using Field = protobuf::FieldDescriptor;

constexpr int kVarint = 0;
constexpr int kLengthDelimited = 2;
constexpr int kStartGroup = 3;
constexpr int kEndGroup = 4;

// One value read from a script, converted for its field.
struct Scalar {
  std::uint64_t bits = 0;  // numbers, as they go on the wire before their encoding
  const char* text = nullptr;
  std::size_t length = 0;
  bool zero = false;          // what a field without presence does not send
  bool unknown_enum = false;  // a number a closed enum has no name for
};

// A whole number of the int64 range, the common case, which one conversion
// tells; ReadInteger handles (and describes) the rest.
inline bool WholeNumber(lua_Number number, std::int64_t& whole) {
  if (!(number > -9223372036854775808.0 && number < 9223372036854775808.0)) return false;
  whole = static_cast<std::int64_t>(number);
  return static_cast<lua_Number>(whole) == number;
}

// The encoder's few hot functions are inlined into the field loop, and the
// rare paths they branch to are kept out of it.
#define KESTREL_PB_INLINE [[gnu::always_inline]] inline
#define KESTREL_PB_NOINLINE [[gnu::noinline]]

// 2^53: below it every integer is a double, and converts back unchanged.
constexpr lua_Number kLargestExact = 9007199254740992.0;

// How many values of one message's fields may wait on the Lua stack before
// they are dropped together.
constexpr int kHeldValues = 16;

// The bits an integer field sends for the integer `bits` (its two's
// complement, narrowed to the field's width): sign-extended for int32,
// zigzagged for sint32 and sint64, as they are for the rest.
KESTREL_PB_INLINE std::uint64_t WireBits(Field::Type type, std::uint64_t bits) {
  switch (type) {
    case Field::TYPE_INT32:
      return static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int32_t>(bits)));
    case Field::TYPE_SINT32: {
      const auto number = static_cast<std::int32_t>(bits);
      return (static_cast<std::uint32_t>(number) << 1) ^ static_cast<std::uint32_t>(number >> 31);
    }
    case Field::TYPE_SINT64:
      return (bits << 1) ^ static_cast<std::uint64_t>(static_cast<std::int64_t>(bits) >> 63);
    default:
      return bits;
  }
}

// The wire bits of a Lua number for a numeric field, where the number is one
// the field takes as it is: any number for a floating-point field (its bits
// decide, so -0.0 is sent as libprotobuf sends it), a whole number in the
// field's range for an integer field. False for any other number, which
// the general reader then converts or refuses.
KESTREL_PB_INLINE bool NumberBits(const FieldPlan& field, lua_Number number, std::uint64_t& bits) {
  std::int64_t whole = 0;
  switch (field.type) {
    case Field::TYPE_DOUBLE:
      bits = std::bit_cast<std::uint64_t>(number);
      return true;
    case Field::TYPE_FLOAT:
      bits = std::bit_cast<std::uint32_t>(static_cast<float>(number));
      return true;
    case Field::TYPE_INT32:
    case Field::TYPE_SINT32:
    case Field::TYPE_SFIXED32:
    case Field::TYPE_UINT32:
    case Field::TYPE_FIXED32:
      if (!WholeNumber(number, whole) || whole < INT32_MIN || whole > UINT32_MAX) return false;
      bits = WireBits(field.type, static_cast<std::uint32_t>(whole));
      return true;
    case Field::TYPE_INT64:
    case Field::TYPE_SINT64:
    case Field::TYPE_SFIXED64:
    case Field::TYPE_UINT64:
    case Field::TYPE_FIXED64:
      if (!WholeNumber(number, whole)) return false;
      bits = WireBits(field.type, static_cast<std::uint64_t>(whole));
      return true;
    default:
      return false;
  }
}

// What one message being written keeps; one per nesting depth, reused.
struct Frame {
  // Numbers of a closed enum without a name: libprotobuf keeps them aside
  // and writes them after the fields, and so do we.
  WireBuffer unknown_enums;
  // Where the member of each oneof written so far starts and ends.
  std::vector<std::pair<std::size_t, std::size_t>> oneof_written;
};

// `kOptions`: encode hooks or written zeroes are on. The common case, with
// neither, is compiled without their checks.
template <bool kOptions>
class TableEncoder {
 public:
  TableEncoder(lua_State* L, TypeTables& tables, const CodecOptions& options, WireBuffer& out)
      : L_(L), tables_(tables), out_(out), encode_defaults_(options.encode_defaults), hooks_(options.encode_hooks) {}

  // Runs the encode hook of the type named `full_name`, if one is set, on the
  // value at `index`; a value it returns takes that slot. False (with the
  // reason set) when the hook raised an error.
  bool RunHook(const std::string& full_name, int index) {
    tables_.PushEncodeHook(full_name);
    bool replaced = false;
    return CallHook(L_, index, "encode", full_name, replaced, reason);
  }

  // Writes the fields of the table at `table`, the top of the stack, which
  // is left as it was. `names` is the stack index of the type's field names
  // where the caller has pushed them (the elements of a repeated field share
  // them), or 0.
  bool Message(const MessagePlan& plan, int table, int depth, int names = 0) {
    assert(lua_gettop(L_) == table);
    if (depth > kMaxTableNesting) return NestingFault();
    // The values read stay on the stack until kHeldValues of them are there,
    // so that most fields cost no call to drop theirs; a repeated field holds
    // as many of its elements again.
    if (lua_checkstack(L_, 2 * kHeldValues + 8) == 0) return Fail("the Lua stack is exhausted");
    if (frames_.size() <= static_cast<std::size_t>(depth)) frames_.resize(static_cast<std::size_t>(depth) + 1);
    Frame& frame = frames_[static_cast<std::size_t>(depth)];
    frame.unknown_enums.Truncate(0);
    // Read only for members of a oneof, so a type without oneofs skips it.
    if (!plan.oneofs.empty()) frame.oneof_written.assign(plan.oneofs.size(), {0, 0});
    const int base = table;
    if (names == 0) {
      tables_.PushFieldNames(plan.type);
      names = base + 1;
    }
    const int held = lua_gettop(L_);
    int top = held;
    for (const int index : plan.number_order) {
      const FieldPlan& field = plan.fields[static_cast<std::size_t>(index)];
      if (top - held == kHeldValues) {
        lua_settop(L_, held);
        top = held;
      }
      lua_rawgeti(L_, names, index + 1);
      lua_rawget(L_, table);
      const int value = ++top;
      const std::size_t start = out_.size();
      const bool skip_zero = field.implicit_presence && !(kOptions && encode_defaults_);
      int type = LUA_TNONE;
      if (WriteFirstRead(field, value, skip_zero, type)) {
        if (field.oneof >= 0) KeepOneMember(frame, field.oneof, start);
        continue;
      }
      if (type == LUA_TNONE) type = lua_type(L_, value);
      if (type == LUA_TNIL) continue;
      if (!WriteField(field, frame, value, type, depth, skip_zero)) {
        Prepend(".", field.field->name(), "");
        lua_settop(L_, base);
        return false;
      }
      if (field.oneof >= 0) KeepOneMember(frame, field.oneof, start);
    }
    frame.unknown_enums.AppendTo(out_);
    lua_settop(L_, base);
    return true;
  }

  std::string reason;
  std::string path;  // from the message being written down to the failing value

 private:
  // Built by appending: GCC 12 misreads `"[" + text` at -O3 (-Wrestrict).
  void Prepend(std::string_view before, std::string_view name, std::string_view after) {
    std::string segment;
    segment.append(before).append(name).append(after);
    path.insert(0, segment);
  }

  KESTREL_PB_NOINLINE bool Fail(std::string text) {
    reason = std::move(text);
    return false;
  }

  KESTREL_PB_NOINLINE bool NotUtf8(int index) {
    return Fail(DescribeValue(L_, index) + " is not valid UTF-8, which a proto3 string must be");
  }

  KESTREL_PB_NOINLINE bool NestingFault() {
    return Fail("tables nested deeper than " + std::to_string(kMaxTableNesting) +
                " levels (does a table contain itself?)");
  }

  KESTREL_PB_NOINLINE bool Expected(const char* what, int index) {
    return Fail(std::string(what) + " expected, got " + DescribeValue(L_, index));
  }

  KESTREL_PB_NOINLINE bool IntegerFault(ReadOutcome outcome, int index, const FieldPlan& field) {
    switch (outcome) {
      case ReadOutcome::WrongType:
        return Expected("number", index);
      case ReadOutcome::NotInteger:
        return Expected("integer", index);
      case ReadOutcome::OutOfRange:
      case ReadOutcome::Ok:
        break;
    }
    return Fail(DescribeValue(L_, index) + " is out of range for " + field.field->type_name());
  }

  // A table may set several members of a oneof; as a message holds one, the
  // member with the highest number is the one written.
  void KeepOneMember(Frame& frame, int oneof, std::size_t start) {
    if (out_.size() == start) return;
    auto& written = frame.oneof_written[static_cast<std::size_t>(oneof)];
    if (written.second > written.first) {
      const std::size_t erased_end = written.second;
      const std::size_t length = written.second - written.first;
      out_.Erase(written.first, length);
      start -= length;
      // Members of other oneofs written after it have moved down.
      for (auto& other : frame.oneof_written) {
        if (other.first >= erased_end) {
          other.first -= length;
          other.second -= length;
        }
      }
    }
    written = {start, out_.size()};
  }

  // Writes the value at `value`, or leaves out a zero that `skip_zero` says
  // to leave out, when the field's first read takes it: a number a numeric
  // field takes as it is, or a string that needs no UTF-8 check or passes
  // it. Otherwise false, having written nothing; `type` is then the value's
  // type where the read had to ask for it, or LUA_TNONE.
  KESTREL_PB_INLINE bool WriteFirstRead(const FieldPlan& field, int value, bool skip_zero, int& type) {
    if (field.first_read == FirstRead::Number) {
      std::uint64_t bits = 0;
      const lua_Number number = lua_tonumber(L_, value);
      if (number == 0) {
        // A zero, nil or anything else that is not a number.
        type = lua_type(L_, value);
        return type == LUA_TNUMBER && skip_zero && NumberBits(field, number, bits) && bits == 0;
      }
      // Beyond 2^53 a string of digits may not be the number it converts to,
      // so the general reader reads its digits.
      if (!(number > -kLargestExact && number < kLargestExact) || !NumberBits(field, number, bits) || bits == 0) {
        return false;
      }
      out_.PutShort(field.tag, field.tag_size);
      PutBits(field.wire_type, bits);
      return true;
    }
    if (field.first_read == FirstRead::Text) {
      std::size_t length = 0;
      const char* text = lua_tolstring(L_, value, &length);
      if (text == nullptr) return false;
      if (length == 0) return skip_zero;
      if (field.check_utf8 && !IsValidUtf8({text, length})) return false;
      out_.PutShort(field.tag, field.tag_size);
      out_.PutVarint(length);
      out_.Append(text, length);
      return true;
    }
    return false;
  }

  // The value at `value` is the top of the stack.
  KESTREL_PB_INLINE bool WriteField(const FieldPlan& field, Frame& frame, int value, int type, int depth,
                                    bool skip_zero) {
    if (!field.repeated) return WriteTagged(field, &frame, value, type, depth, skip_zero);
    return WriteRepeated(field, frame, value, type, depth);
  }

  KESTREL_PB_NOINLINE bool WriteRepeated(const FieldPlan& field, Frame& frame, int value, int type, int depth) {
    if (type != LUA_TTABLE) return Expected("table", value);
    if (field.map) return WriteMap(field, value, depth);
    const auto count = static_cast<int>(lua_objlen(L_, value));
    if (count == 0) return true;
    const bool packed = field.packable && field.field->is_packed();
    std::size_t start = 0;
    std::size_t tag_at = out_.size();
    if (packed) {
      out_.PutTag(field.number, kLengthDelimited);
      start = out_.OpenLength();
    }
    // Elements of a message type share one push of the type's field names.
    int names = 0;
    if (field.message != nullptr) {
      tables_.PushFieldNames(field.message->type);
      names = value + 1;
    }
    const int held = names != 0 ? names : value;
    int top = held;
    for (int i = 1; i <= count; ++i) {
      if (top - held == kHeldValues) {
        lua_settop(L_, held);
        top = held;
      }
      lua_rawgeti(L_, value, i);
      const int element = ++top;
      int element_type = lua_type(L_, element);
      bool stored = false;
      if (packed) {
        Scalar scalar;
        if (kOptions && hooks_ && field.type == Field::TYPE_ENUM && !HookValue(field, element, element_type)) {
          lua_settop(L_, value);
          return false;
        }
        stored = Convert(field, element, element_type, scalar);
        if (stored && scalar.unknown_enum) {
          PutUnknownEnum(frame, field, scalar);
        } else if (stored) {
          PutValue(field, scalar);
        }
      } else {
        stored = WriteTagged(field, &frame, element, element_type, depth, false, names);
      }
      if (!stored) {
        lua_settop(L_, value);
        Prepend("[", std::to_string(i), "]");
        return false;
      }
    }
    lua_settop(L_, value);
    if (packed) {
      if (out_.size() == start) {
        out_.Truncate(tag_at);  // every value was kept aside
      } else {
        out_.CloseLength(start);
      }
    }
    return true;
  }

  bool WriteMap(const FieldPlan& field, int value, int depth) {
    // Each entry is a message one level down, and a message value one more.
    if (depth + 1 > kMaxTableNesting) return NestingFault();
    const FieldPlan& key_field = field.message->fields[0];
    const FieldPlan& value_field = field.message->fields[1];
    lua_pushnil(L_);
    while (lua_next(L_, value) != 0) {
      out_.PutTag(field.number, kLengthDelimited);
      const std::size_t start = out_.OpenLength();
      // A copy of the key, since converting the key itself would confuse lua_next.
      lua_pushvalue(L_, -2);
      bool stored =
          WriteTagged(key_field, nullptr, lua_gettop(L_), lua_type(L_, -1), depth + 1, key_field.implicit_presence);
      lua_pop(L_, 1);
      if (stored) {
        stored = WriteTagged(value_field, nullptr, lua_gettop(L_), lua_type(L_, -1), depth + 1,
                             value_field.implicit_presence);
      }
      if (!stored) {
        lua_pushvalue(L_, -2);
        const std::string key = lua_type(L_, -1) == LUA_TSTRING || lua_type(L_, -1) == LUA_TNUMBER
                                    ? std::string(lua_tostring(L_, -1))
                                    : std::string(luaL_typename(L_, -1));
        lua_pop(L_, 3);
        Prepend("[", key, "]");
        return false;
      }
      out_.CloseLength(start);
      lua_pop(L_, 1);
    }
    return true;
  }

  // Runs the hook of a message or enum field's type on the value at `index`.
  bool HookValue(const FieldPlan& field, int index, int& type) {
    const std::string& full_name =
        field.message != nullptr ? field.message->type->full_name() : field.field->enum_type()->full_name();
    if (!RunHook(full_name, index)) return false;
    type = lua_type(L_, index);
    return true;
  }

  // Writes the tag and value of one value of `field`; `skip_zero` leaves out
  // a zero, which a field without presence does not hold. Without a frame (in
  // a map entry, whose value is its last field) a closed enum's number
  // without a name is written in place, which is where it would go anyway.
  // Scalars, most of what a message holds, are written here; messages are
  // passed on.
  KESTREL_PB_INLINE bool WriteTagged(const FieldPlan& field, Frame* frame, int value, int type, int depth,
                                     bool skip_zero, int names = 0) {
    if (kOptions && hooks_ && (field.message != nullptr || field.type == Field::TYPE_ENUM) &&
        !HookValue(field, value, type)) {
      return false;
    }
    if (field.message != nullptr) return WriteMessage(field, value, type, depth, names);
    Scalar scalar;
    if (!Convert(field, value, type, scalar)) return false;
    if (scalar.unknown_enum && frame != nullptr) {
      PutUnknownEnum(*frame, field, scalar);
      return true;
    }
    if (skip_zero && scalar.zero) return true;
    out_.PutShort(field.tag, field.tag_size);
    PutValue(field, scalar);
    return true;
  }

  KESTREL_PB_NOINLINE bool WriteMessage(const FieldPlan& field, int value, int type, int depth, int names) {
    if (type != LUA_TTABLE) return Expected("table", value);
    if (field.type == Field::TYPE_GROUP) {
      out_.PutTag(field.number, kStartGroup);
      if (!Message(*field.message, value, depth + 1, names)) return false;
      out_.PutTag(field.number, kEndGroup);
      return true;
    }
    out_.PutShort(field.tag, field.tag_size);
    const std::size_t start = out_.OpenLength();
    if (!Message(*field.message, value, depth + 1, names)) return false;
    out_.CloseLength(start);
    return true;
  }

  void PutUnknownEnum(Frame& frame, const FieldPlan& field, const Scalar& scalar) {
    frame.unknown_enums.PutTag(field.number, kVarint);
    frame.unknown_enums.PutVarint(scalar.bits);
  }

  KESTREL_PB_INLINE void PutValue(const FieldPlan& field, const Scalar& scalar) {
    if (field.wire_type == kLengthDelimited) {
      out_.PutVarint(scalar.length);
      out_.Append(scalar.text, scalar.length);
      return;
    }
    PutBits(field.wire_type, scalar.bits);
  }

  // A varint, 64-bit or 32-bit value.
  KESTREL_PB_INLINE void PutBits(int wire_type, std::uint64_t bits) {
    switch (wire_type) {
      case kVarint:
        out_.PutVarint(bits);
        return;
      case 1:
        out_.PutLittleEndian(bits);
        return;
      default:
        out_.PutLittleEndian(static_cast<std::uint32_t>(bits));
        return;
    }
  }

  // Reads the script's value at `index` for `field` and gives it its wire
  // form: sign-extended or zigzagged varints, raw float bits, text.
  // The whole numbers of the common case are converted here; strings of
  // digits, numbers out of range and errors go through ReadBits.
  KESTREL_PB_INLINE bool Convert(const FieldPlan& field, int index, int type, Scalar& scalar) {
    switch (field.type) {
      case Field::TYPE_INT32:
      case Field::TYPE_SINT32:
      case Field::TYPE_SFIXED32:
      case Field::TYPE_UINT32:
      case Field::TYPE_FIXED32:
      case Field::TYPE_INT64:
      case Field::TYPE_SINT64:
      case Field::TYPE_SFIXED64:
      case Field::TYPE_UINT64:
      case Field::TYPE_FIXED64: {
        if (type != LUA_TNUMBER || !NumberBits(field, lua_tonumber(L_, index), scalar.bits)) {
          const bool wide = field.wire_type == 1 || field.type == Field::TYPE_INT64 ||
                            field.type == Field::TYPE_SINT64 || field.type == Field::TYPE_UINT64;
          std::uint64_t bits = 0;
          if (!ReadBits(field, index, type, wide, bits)) return false;
          scalar.bits = WireBits(field.type, bits);
        }
        scalar.zero = scalar.bits == 0;
        return true;
      }
      case Field::TYPE_DOUBLE:
      case Field::TYPE_FLOAT: {
        if (type != LUA_TNUMBER && lua_isnumber(L_, index) == 0) return Expected("number", index);
        NumberBits(field, lua_tonumber(L_, index), scalar.bits);
        scalar.zero = scalar.bits == 0;
        return true;
      }
      case Field::TYPE_BOOL:
        // A number is true unless it is zero, as scripts that keep flags as
        // 0 and 1 expect.
        if (type == LUA_TBOOLEAN) {
          scalar.bits = lua_toboolean(L_, index) != 0 ? 1 : 0;
        } else if (type == LUA_TNUMBER) {
          scalar.bits = lua_tonumber(L_, index) != 0 ? 1 : 0;
        } else {
          return Expected("boolean", index);
        }
        scalar.zero = scalar.bits == 0;
        return true;
      case Field::TYPE_ENUM: {
        int number = 0;
        if (!ReadEnum(field, index, type, number)) return false;
        scalar.bits = static_cast<std::uint64_t>(static_cast<std::int64_t>(number));
        scalar.zero = number == 0;
        scalar.unknown_enum = field.closed_enum && field.field->enum_type()->FindValueByNumber(number) == nullptr;
        return true;
      }
      case Field::TYPE_STRING:
      case Field::TYPE_BYTES: {
        if (type == LUA_TSTRING || type == LUA_TNUMBER) {
          scalar.text = lua_tolstring(L_, index, &scalar.length);
        } else if (std::span<const std::uint8_t> bytes; engine::lua::ToBytes(L_, index, bytes)) {
          scalar.text = reinterpret_cast<const char*>(bytes.data());
          scalar.length = bytes.size();
        } else {
          return Expected("string", index);
        }
        scalar.zero = scalar.length == 0;
        // The decoder refuses such a string, so it is not sent.
        if (field.check_utf8 && !IsValidUtf8({scalar.text, scalar.length})) return NotUtf8(index);
        return true;
      }
      case Field::TYPE_MESSAGE:
      case Field::TYPE_GROUP:
        break;
    }
    return Fail("field type " + std::string(field.field->type_name()) + " is not supported");
  }

  // Any integer a script may give for a field of 32 or (`wide`) 64 bits,
  // as its bits; false with the reason set when there is none.
  KESTREL_PB_NOINLINE bool ReadBits(const FieldPlan& field, int index, int type, bool wide, std::uint64_t& bits) {
    IntegerValue read;
    ReadOutcome outcome = ReadInteger(L_, index, type, read);
    std::uint32_t narrow = 0;
    if (outcome == ReadOutcome::Ok && !(wide ? NarrowTo64(read, bits) : NarrowTo32(read, narrow))) {
      outcome = ReadOutcome::OutOfRange;
    }
    if (outcome != ReadOutcome::Ok) return IntegerFault(outcome, index, field);
    if (!wide) bits = narrow;
    return true;
  }

  KESTREL_PB_NOINLINE bool ReadEnum(const FieldPlan& field, int index, int type, int& number) {
    if (type == LUA_TSTRING) {
      std::size_t length = 0;
      const char* name = lua_tolstring(L_, index, &length);
      const protobuf::EnumValueDescriptor* value = field.field->enum_type()->FindValueByName(std::string(name, length));
      if (value == nullptr) {
        std::string text(1, '\'');
        text.append(name, length).append("' is not a value of enum '").append(field.field->enum_type()->full_name());
        return Fail(text + "'");
      }
      number = value->number();
      return true;
    }
    if (type != LUA_TNUMBER) return Expected("enum value name or number", index);
    IntegerValue read;
    const ReadOutcome outcome = ReadInteger(L_, index, type, read);
    if (outcome != ReadOutcome::Ok) return IntegerFault(outcome, index, field);
    if (read.negative ? read.magnitude > (std::uint64_t{1} << 31) : read.magnitude > 0x7FFFFFFFu) {
      return IntegerFault(ReadOutcome::OutOfRange, index, field);
    }
    number = read.negative ? -static_cast<int>(read.magnitude - 1) - 1 : static_cast<int>(read.magnitude);
    return true;
  }

  lua_State* L_;
  TypeTables& tables_;
  WireBuffer& out_;
  // Grown as deep as the message goes; a deque, so that growing it leaves
  // the frames of the messages being written where they are.
  std::deque<Frame> frames_;
  bool encode_defaults_;
  bool hooks_;
};

template <bool kOptions>
bool EncodeWith(lua_State* L, TypeTables& tables, const CodecOptions& options, const MessagePlan& plan, int root,
                std::string& out, std::string& error) {
  WireBuffer buffer(std::move(out));
  TableEncoder<kOptions> encoder(L, tables, options, buffer);
  bool encoded = !options.encode_hooks || encoder.RunHook(plan.type->full_name(), root);
  if (encoded && lua_type(L, root) != LUA_TTABLE) {
    encoder.reason = std::string("table expected, got ") + luaL_typename(L, root);
    encoded = false;
  }
  if (encoded) encoded = encoder.Message(plan, root, 0);
  if (encoded) buffer.MoveTo(out);
  if (!encoded) error = "field '" + plan.type->full_name() + encoder.path + "': " + encoder.reason;
  return encoded;
}

}  // namespace

bool EncodeTable(lua_State* L, int table_index, ModuleState& state, int state_index, const protobuf::Descriptor* type,
                 std::string& out, std::string& error) {
  const int base = lua_gettop(L);
  if (table_index < 0 && table_index > LUA_REGISTRYINDEX) table_index = base + 1 + table_index;
  if (state_index < 0 && state_index > LUA_REGISTRYINDEX) state_index = base + 1 + state_index;
  const MessagePlan& plan = state.plans().For(type, state.schema().Generation());
  TypeTables tables(L, state_index, state);
  lua_pushvalue(L, table_index);
  const int root = lua_gettop(L);
  const bool encoded = state.options.encode_hooks || state.options.encode_defaults
                           ? EncodeWith<true>(L, tables, state.options, plan, root, out, error)
                           : EncodeWith<false>(L, tables, state.options, plan, root, out, error);
  lua_settop(L, base);
  return encoded;
}

}  // namespace engine::pb
