#include "engine/pb/table_decoder.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "engine/pb/lua_values.h"
#include "engine/pb/wire_check.h"
#include "engine/pb/wire_reader.h"

namespace engine::pb {

namespace protobuf = google::protobuf;

namespace {

using Field = protobuf::FieldDescriptor;

constexpr int kLengthDelimited = kWireLengthDelimited;
constexpr int kStartGroup = kWireStartGroup;
constexpr int kEndGroup = kWireEndGroup;
constexpr int kMaxNesting = kMaxWireNesting;

// Per-field flags of the message being decoded.
constexpr std::uint8_t kKnown = 1;  // a value of the field arrived
constexpr std::uint8_t kSet = 2;    // this decode stored the field in the table

enum class Read { Pushed, UnknownEnum, Malformed };

// What one message being decoded keeps of each field.
struct FieldState {
  std::uint8_t flags = 0;
  int array_slot = 0;  // stack index of the array of a repeated field, or 0
  int array_count = 0;
  // Stack index of the field names of a repeated message field's type,
  // which its elements share, or 0.
  int element_names = 0;
  // Into a table the script gave, where the last value of a field without
  // presence sits, stored at the end: a zero that comes last then leaves the
  // table's own value, as the parser holds no value for it.
  const char* deferred = nullptr;
};

// What one message being decoded keeps; one per nesting depth, reused.
struct Frame {
  std::vector<FieldState> fields;
  std::vector<int> oneof_member;  // index + 1 of the member this decode stored
  // Numbers of a closed enum that have no name, in wire order: the parser
  // keeps them aside, so they are stored after the fields.
  std::vector<std::pair<int, std::int32_t>> unknown_enums;
  bool fresh = false;  // the table is new
  // Absent fields get their default written (a fresh table in copy mode
  // with the schema's own defaults).
  bool write_defaults = false;
  const char* end = nullptr;  // of the message's bytes

  FieldState& At(const FieldPlan& field) { return fields[static_cast<std::size_t>(field.index)]; }

  void Reset(std::size_t field_count, std::size_t oneofs) {
    fields.assign(field_count, FieldState{});
    if (oneofs != 0) oneof_member.assign(oneofs, 0);  // read only for members of a oneof
    unknown_enums.clear();
  }
};

class TableDecoder {
 public:
  TableDecoder(lua_State* L, ModuleState& state, TypeTables& tables)
      : L_(L), options_(state.options), tables_(tables) {}

  // Decodes the fields in [p, end) into the table at `table`. Inside a group
  // (`group_number` > 0) it stops after the group's end tag. `names` is the
  // stack index of the type's field names where the caller has pushed them,
  // or 0. The stack is left as it was.
  bool Message(const MessagePlan& plan, const char*& p, const char* end, int table, int depth, bool fresh,
               std::uint32_t group_number, int names = 0) {
    // Room for the names, an array per repeated field (and the names of its
    // elements' type) and a value being stored.
    if (lua_checkstack(L_, 16 + 2 * static_cast<int>(plan.fields.size())) == 0) return StackFault();
    if (frames_.size() <= static_cast<std::size_t>(depth)) frames_.resize(static_cast<std::size_t>(depth) + 1);
    Frame& frame = frames_[static_cast<std::size_t>(depth)];
    frame.Reset(plan.fields.size(), plan.oneofs.size());
    // In copy mode with the schema's own defaults, absent fields get their
    // default written at the end, and a zero that arrives is stored as any
    // value (it equals its default).
    frame.fresh = fresh;
    frame.write_defaults = fresh && tables_.CopiesSchemaDefaults(plan.type);
    frame.end = end;
    const int base = lua_gettop(L_);
    if (names == 0) {
      tables_.PushFieldNames(plan.type);
      names = lua_gettop(L_);
    }
    const char* begin = p;
    bool closed = group_number == 0;
    while (p < end) {
      const char* field_at = p;
      std::uint32_t tag = 0;
      if (!ReadTag(p, end, tag) || (tag >> 3) == 0) return Malformed();
      const std::uint32_t number = tag >> 3;
      const int wire_type = static_cast<int>(tag & 7);
      if (wire_type == kEndGroup) {
        if (number != group_number) return Malformed();
        closed = true;
        break;
      }
      const FieldPlan* field = plan.Find(number);
      if (field == nullptr) {
        if (!SkipValue(number, wire_type, p, end, depth)) return Malformed();
        continue;
      }
      bool stored = true;
      if (wire_type == field->wire_type) {
        stored = Store(plan, *field, frame, p, end, table, names, depth, begin, field_at);
      } else if (wire_type == kLengthDelimited && field->packable) {
        stored = StorePacked(*field, frame, p, end, table, names);
      } else {
        if (!SkipValue(number, wire_type, p, end, depth)) return Malformed();
        NoteMismatch(*field, wire_type);
      }
      if (!stored) return false;
    }
    if (!closed) return Malformed();
    if (!Finish(plan, frame, table, names, depth)) return false;
    lua_settop(L_, base);
    return true;
  }

  // Runs the decode hook of `plan`'s type, if one is set, on the table at
  // `index`; a value it returns takes that slot and `replaced` is set. False
  // (with the error set) when the hook raised an error.
  bool RunHook(const MessagePlan& plan, int index, bool& replaced) {
    tables_.PushDecodeHook(plan.type->full_name());
    return CallHook(L_, index, "decode", plan.type->full_name(), replaced, error);
  }

  bool malformed = false;
  std::string error;     // of a fault other than malformed data
  std::string mismatch;  // the first known field sent with a wire type it cannot have

 private:
  bool Malformed() {
    malformed = true;
    return false;
  }

  bool StackFault() {
    error = "the Lua stack is exhausted";
    return false;
  }

  void NoteMismatch(const FieldPlan& field, int wire_type) {
    if (!mismatch.empty()) return;
    mismatch = "type mismatch for field '" + field.field->full_name() +
               "': " + std::string(WireTypeName(field.wire_type)) + " expected, got " +
               std::string(WireTypeName(wire_type));
  }

  void PushName(int names, const FieldPlan& field) { lua_rawgeti(L_, names, field.index + 1); }

  // Pushes one value of `field` read at `p`; `zero` tells a value that a
  // field without presence does not hold.
  Read PushValue(const FieldPlan& field, const char*& p, const char* end, bool& zero, std::int32_t& unknown) {
    std::uint64_t varint = 0;
    switch (field.type) {
      case Field::TYPE_INT32:
      case Field::TYPE_UINT32:
      case Field::TYPE_SINT32:
      case Field::TYPE_ENUM: {
        if (!ReadVarint(p, end, varint)) return Read::Malformed;
        const auto bits = static_cast<std::uint32_t>(varint);
        zero = bits == 0;
        if (field.type == Field::TYPE_UINT32) {
          lua_pushnumber(L_, bits);
        } else if (field.type == Field::TYPE_SINT32) {
          lua_pushnumber(L_, static_cast<std::int32_t>((bits >> 1) ^ (~(bits & 1) + 1)));
        } else if (field.type == Field::TYPE_INT32) {
          lua_pushnumber(L_, static_cast<std::int32_t>(bits));
        } else {
          const auto number = static_cast<std::int32_t>(bits);
          const protobuf::EnumValueDescriptor* value = field.field->enum_type()->FindValueByNumber(number);
          if (value == nullptr && field.closed_enum) {
            unknown = number;
            return Read::UnknownEnum;
          }
          if (value != nullptr && options_.enums == EnumDecoding::AsName) {
            lua_pushlstring(L_, value->name().data(), value->name().size());
          } else {
            lua_pushnumber(L_, number);
          }
        }
        return Read::Pushed;
      }
      case Field::TYPE_INT64:
      case Field::TYPE_UINT64:
      case Field::TYPE_SINT64:
        if (!ReadVarint(p, end, varint)) return Read::Malformed;
        zero = varint == 0;
        if (field.type == Field::TYPE_UINT64) {
          PushUInt64(L_, varint, options_.int64);
        } else if (field.type == Field::TYPE_SINT64) {
          PushInt64(L_, static_cast<std::int64_t>((varint >> 1) ^ (~(varint & 1) + 1)), options_.int64);
        } else {
          PushInt64(L_, static_cast<std::int64_t>(varint), options_.int64);
        }
        return Read::Pushed;
      case Field::TYPE_BOOL:
        if (!ReadVarint(p, end, varint)) return Read::Malformed;
        zero = varint == 0;
        lua_pushboolean(L_, varint != 0 ? 1 : 0);
        return Read::Pushed;
      case Field::TYPE_FIXED32:
      case Field::TYPE_SFIXED32:
      case Field::TYPE_FLOAT: {
        std::uint32_t bits = 0;
        if (!ReadFixed(p, end, bits)) return Read::Malformed;
        zero = bits == 0;  // so -0.0 is a value, as for the parser
        if (field.type == Field::TYPE_FIXED32) {
          lua_pushnumber(L_, bits);
        } else if (field.type == Field::TYPE_SFIXED32) {
          lua_pushnumber(L_, static_cast<std::int32_t>(bits));
        } else {
          lua_pushnumber(L_, static_cast<lua_Number>(std::bit_cast<float>(bits)));
        }
        return Read::Pushed;
      }
      case Field::TYPE_FIXED64:
      case Field::TYPE_SFIXED64:
      case Field::TYPE_DOUBLE: {
        std::uint64_t bits = 0;
        if (!ReadFixed(p, end, bits)) return Read::Malformed;
        zero = bits == 0;
        if (field.type == Field::TYPE_FIXED64) {
          PushUInt64(L_, bits, options_.int64);
        } else if (field.type == Field::TYPE_SFIXED64) {
          PushInt64(L_, static_cast<std::int64_t>(bits), options_.int64);
        } else {
          lua_pushnumber(L_, std::bit_cast<double>(bits));
        }
        return Read::Pushed;
      }
      case Field::TYPE_STRING:
      case Field::TYPE_BYTES: {
        std::size_t length = 0;
        if (!ReadLength(p, end, length)) return Read::Malformed;
        if (field.check_utf8 && !IsValidUtf8({p, length})) return Read::Malformed;
        zero = length == 0;
        lua_pushlstring(L_, p, length);
        p += length;
        return Read::Pushed;
      }
      case Field::TYPE_MESSAGE:
      case Field::TYPE_GROUP:
        break;
    }
    return Read::Malformed;
  }

  // Leaves the array (or map table) of a repeated field in its stack slot,
  // made and stored in the table on its first value.
  int ArraySlot(const FieldPlan& field, Frame& frame, int table, int names) {
    int& slot = frame.At(field).array_slot;
    if (slot != 0) return slot;
    lua_newtable(L_);
    PushName(names, field);
    lua_pushvalue(L_, -2);
    lua_rawset(L_, table);
    slot = lua_gettop(L_);
    frame.At(field).flags |= kKnown | kSet;
    return slot;
  }

  void Append(const FieldPlan& field, Frame& frame, int table, int names) {
    // The value is on top; the array goes beneath it on first use.
    if (frame.At(field).array_slot == 0) {
      ArraySlot(field, frame, table, names);
      lua_insert(L_, -2);
      frame.At(field).array_slot = lua_gettop(L_) - 1;
    }
    FieldState& state = frame.At(field);
    lua_rawseti(L_, state.array_slot, ++state.array_count);
  }

  bool StorePacked(const FieldPlan& field, Frame& frame, const char*& p, const char* end, int table, int names) {
    std::size_t length = 0;
    if (!ReadLength(p, end, length)) return Malformed();
    const char* run_end = p + length;
    if (field.wire_type != 0 && length % (field.wire_type == 1 ? 8 : 4) != 0) return Malformed();
    while (p < run_end) {
      bool zero = false;
      std::int32_t unknown = 0;
      const Read read = PushValue(field, p, run_end, zero, unknown);
      if (read == Read::Malformed) return Malformed();
      if (read == Read::UnknownEnum) {
        frame.unknown_enums.emplace_back(field.index, unknown);
        continue;
      }
      Append(field, frame, table, names);
    }
    return true;
  }

  bool Store(const MessagePlan& plan, const FieldPlan& field, Frame& frame, const char*& p, const char* end, int table,
             int names, int depth, const char* begin, const char* field_at) {
    const auto at = static_cast<std::size_t>(field.index);
    if (field.map) return StoreMapEntry(field, frame, p, end, table, names, depth);
    if (field.message != nullptr) {
      if (depth + 1 > kMaxNesting) return Malformed();
      const bool group = field.type == Field::TYPE_GROUP;
      if (field.repeated) {
        const int slot = ArraySlot(field, frame, table, names);
        int& element_names = frame.fields[at].element_names;
        if (element_names == 0) {
          tables_.PushFieldNames(field.message->type);
          element_names = lua_gettop(L_);
        }
        lua_createtable(L_, 0, static_cast<int>(field.message->fields.size()));
        lua_pushvalue(L_, -1);
        const int element = ++frame.fields[at].array_count;
        lua_rawseti(L_, slot, element);
        bool decoded = Nested(*field.message, p, end, depth, group ? field.number : 0, element_names);
        if (decoded && options_.decode_hooks) {
          bool replaced = false;
          decoded = RunHook(*field.message, lua_gettop(L_), replaced);
          if (decoded && replaced) {
            lua_pushvalue(L_, -1);
            lua_rawseti(L_, slot, element);
          }
        }
        lua_pop(L_, 1);
        return decoded;
      }
      SwitchOneof(plan, field, frame, table, names);
      // Sent before: merged, as the parser merges.
      if ((frame.fields[at].flags & kSet) != 0) return Merge(plan, field, p, end, table, names, depth, begin, field_at);
      lua_createtable(L_, 0, static_cast<int>(field.message->fields.size()));
      PushName(names, field);
      lua_pushvalue(L_, -2);
      lua_rawset(L_, table);
      frame.fields[at].flags |= kKnown | kSet;
      bool decoded = Nested(*field.message, p, end, depth, group ? field.number : 0);
      if (decoded && options_.decode_hooks) decoded = HookField(*field.message, field, table, names);
      lua_pop(L_, 1);
      return decoded;
    }
    bool zero = false;
    std::int32_t unknown = 0;
    if (field.implicit_presence && !frame.fresh) {
      frame.fields[at].deferred = p;
      if (PushValue(field, p, end, zero, unknown) == Read::Malformed) return Malformed();
      lua_pop(L_, 1);
      return true;
    }
    PushName(names, field);
    const Read read = PushValue(field, p, end, zero, unknown);
    if (read == Read::Malformed) return Malformed();
    if (read == Read::UnknownEnum) {
      lua_pop(L_, 1);
      frame.unknown_enums.emplace_back(field.index, unknown);
      return true;
    }
    if (field.repeated) {
      lua_remove(L_, -2);
      Append(field, frame, table, names);
      return true;
    }
    if (field.implicit_presence && zero && !frame.write_defaults) {
      // The parser holds a zero as no value at all.
      lua_pop(L_, 2);
      if ((frame.fields[at].flags & kSet) != 0) {
        PushName(names, field);
        lua_pushnil(L_);
        lua_rawset(L_, table);
      }
      frame.fields[at].flags = static_cast<std::uint8_t>(frame.fields[at].flags & ~kSet);
      return true;
    }
    lua_rawset(L_, table);
    frame.fields[at].flags |= kKnown | kSet;
    SwitchOneof(plan, field, frame, table, names);
    return true;
  }

  // A member of a oneof replaces the member stored before it.
  void SwitchOneof(const MessagePlan& plan, const FieldPlan& field, Frame& frame, int table, int names) {
    if (field.oneof < 0) return;
    int& member = frame.oneof_member[static_cast<std::size_t>(field.oneof)];
    if (member != 0 && member != field.index + 1) {
      const FieldPlan& previous = plan.fields[static_cast<std::size_t>(member - 1)];
      PushName(names, previous);
      lua_pushnil(L_);
      lua_rawset(L_, table);
      std::uint8_t& flags = frame.At(previous).flags;
      flags = static_cast<std::uint8_t>(flags & ~kSet);
    }
    member = field.index + 1;
    const std::string& oneof_name = plan.oneofs[static_cast<std::size_t>(field.oneof)]->name();
    lua_pushlstring(L_, oneof_name.data(), oneof_name.size());
    PushName(names, field);
    lua_rawset(L_, table);
  }

  // Runs the hook on the table of a singular message field, on top, and
  // stores what replaces it.
  bool HookField(const MessagePlan& plan, const FieldPlan& field, int table, int names) {
    bool replaced = false;
    if (!RunHook(plan, lua_gettop(L_), replaced)) return false;
    if (replaced) {
      PushName(names, field);
      lua_pushvalue(L_, -2);
      lua_rawset(L_, table);
    }
    return true;
  }

  // Decodes a message (after its length) or a group into the table on top.
  bool Nested(const MessagePlan& plan, const char*& p, const char* end, int depth, std::uint32_t group_number,
              int names = 0) {
    const int inner = lua_gettop(L_);
    if (group_number != 0) return Message(plan, p, end, inner, depth + 1, true, group_number, names);
    std::size_t length = 0;
    if (!ReadLength(p, end, length)) return Malformed();
    const char* content = p;
    p += length;
    return Message(plan, content, p, inner, depth + 1, true, 0, names);
  }

  // A singular message that arrives again is merged, as the parser does:
  // the table is decoded afresh from every part sent since the oneof last
  // switched away, which is what parsing their concatenation gives.
  bool Merge(const MessagePlan& plan, const FieldPlan& field, const char*& p, const char* end, int table, int names,
             int depth, const char* begin, const char* field_at) {
    std::string joined;
    const char* scan = begin;
    while (scan < field_at) {
      std::uint32_t tag = 0;
      ReadTag(scan, field_at, tag);
      const std::uint32_t number = tag >> 3;
      const int wire_type = static_cast<int>(tag & 7);
      const FieldPlan* other = plan.Find(number);
      // Another member of the oneof (sent with its own wire type) took its place.
      if (other != nullptr && other != &field && field.oneof >= 0 && other->oneof == field.oneof &&
          wire_type == other->wire_type) {
        joined.clear();
      }
      if (other == &field && wire_type == field.wire_type) {
        AppendPart(field, scan, field_at, depth, joined);
      } else {
        SkipValue(number, wire_type, scan, field_at, depth);
      }
    }
    if (!AppendPart(field, p, end, depth, joined)) return Malformed();
    lua_createtable(L_, 0, static_cast<int>(field.message->fields.size()));
    PushName(names, field);
    lua_pushvalue(L_, -2);
    lua_rawset(L_, table);
    const char* content = joined.data();
    bool decoded = Message(*field.message, content, joined.data() + joined.size(), lua_gettop(L_), depth + 1, true, 0);
    if (decoded && options_.decode_hooks) decoded = HookField(*field.message, field, table, names);
    lua_pop(L_, 1);
    return decoded;
  }

  bool AppendPart(const FieldPlan& field, const char*& p, const char* end, int depth, std::string& joined) {
    if (field.type == Field::TYPE_GROUP) {
      const char* content = p;
      const char* content_end = nullptr;
      if (!SkipValue(static_cast<std::uint32_t>(field.number), kStartGroup, p, end, depth, &content_end)) {
        return false;
      }
      joined.append(content, content_end);
      return true;
    }
    std::size_t length = 0;
    if (!ReadLength(p, end, length)) return false;
    joined.append(p, length);
    p += length;
    return true;
  }

  // A map entry is a message of a key (1) and a value (2); what else it
  // holds, and parts sent with the wrong wire type, the parser drops.
  bool StoreMapEntry(const FieldPlan& field, Frame& frame, const char*& p, const char* end, int table, int names,
                     int depth) {
    if (depth + 1 > kMaxNesting) return Malformed();
    const int map = ArraySlot(field, frame, table, names);
    std::size_t length = 0;
    if (!ReadLength(p, end, length)) return Malformed();
    const char* entry = p;
    const char* entry_end = p + length;
    p = entry_end;
    const FieldPlan& key = field.message->fields[0];
    const FieldPlan& value = field.message->fields[1];
    const char* key_at = nullptr;
    const char* value_at = nullptr;
    std::string value_parts;
    int message_parts = 0;
    const char* single_part = nullptr;
    std::size_t single_length = 0;
    while (entry < entry_end) {
      std::uint32_t tag = 0;
      if (!ReadTag(entry, entry_end, tag) || (tag >> 3) == 0 || (tag & 7) == kEndGroup) return Malformed();
      const std::uint32_t number = tag >> 3;
      const int wire_type = static_cast<int>(tag & 7);
      const FieldPlan* part = number == 1 ? &key : number == 2 ? &value : nullptr;
      if (part == nullptr || wire_type != part->wire_type) {
        if (!SkipValue(number, wire_type, entry, entry_end, depth + 1)) return Malformed();
        continue;
      }
      if (part->message != nullptr) {
        if (!ReadLength(entry, entry_end, length)) return Malformed();
        if (++message_parts == 1) {
          single_part = entry;
          single_length = length;
        } else {
          if (message_parts == 2) value_parts.assign(single_part, single_length);
          value_parts.append(entry, length);
        }
        entry += length;
        continue;
      }
      const char* at = entry;
      bool zero = false;
      std::int32_t unknown = 0;
      const Read read = PushValue(*part, entry, entry_end, zero, unknown);
      if (read == Read::Malformed) return Malformed();
      if (read == Read::Pushed) {
        lua_pop(L_, 1);
        (part == &key ? key_at : value_at) = at;
      }
    }
    if (!PushPart(key, key_at, entry_end)) return false;
    if (value.message != nullptr) {
      if (depth + 2 > kMaxNesting) return Malformed();
      lua_createtable(L_, 0, static_cast<int>(value.message->fields.size()));
      const char* content = message_parts > 1 ? value_parts.data() : single_part;
      const std::size_t content_length = message_parts > 1 ? value_parts.size() : single_length;
      if (content == nullptr) content = entry_end;
      if (!Message(*value.message, content, content + content_length, lua_gettop(L_), depth + 2, true, 0)) {
        return false;
      }
      bool replaced = false;
      if (options_.decode_hooks && !RunHook(*value.message, lua_gettop(L_), replaced)) return false;
    } else if (!PushPart(value, value_at, entry_end)) {
      return false;
    }
    lua_rawset(L_, map);
    return true;
  }

  // Pushes the last value a map entry held for `part`, or its default.
  bool PushPart(const FieldPlan& part, const char* at, const char* end) {
    if (at == nullptr) {
      PushFieldDefault(L_, part.field, options_);
      return true;
    }
    bool zero = false;
    std::int32_t unknown = 0;
    return PushValue(part, at, end, zero, unknown) == Read::Pushed || Malformed();
  }

  // Gives absent singular message fields (outside oneofs) the table of an
  // empty message. A type already being filled in further up is left
  // absent, so a type that contains itself ends.
  bool FillDefaultMessages(const MessagePlan& plan, Frame& frame, int table, int names, int depth) {
    if (depth + 1 > kMaxNesting) return true;
    for (const FieldPlan& field : plan.fields) {
      if (field.message == nullptr || field.repeated || field.oneof >= 0 || (frame.At(field).flags & kSet) != 0) {
        continue;
      }
      if (std::find(filling_.begin(), filling_.end(), field.message) != filling_.end()) continue;
      if (!frame.fresh) {
        PushName(names, field);
        lua_rawget(L_, table);
        const bool present = !lua_isnil(L_, -1);
        lua_pop(L_, 1);
        if (present) continue;
      }
      lua_createtable(L_, 0, static_cast<int>(field.message->fields.size()));
      PushName(names, field);
      lua_pushvalue(L_, -2);
      lua_rawset(L_, table);
      filling_.push_back(field.message);
      const char* none = frame.end;
      bool decoded = Message(*field.message, none, none, lua_gettop(L_), depth + 1, true, 0);
      filling_.pop_back();
      if (decoded && options_.decode_hooks) decoded = HookField(*field.message, field, table, names);
      lua_pop(L_, 1);
      if (!decoded) return false;
    }
    return true;
  }

  bool Finish(const MessagePlan& plan, Frame& frame, int table, int names, int depth) {
    if (!frame.fresh) {
      for (const FieldPlan& field : plan.fields) {
        FieldState& state = frame.At(field);
        if (state.deferred == nullptr) continue;
        bool zero = false;
        std::int32_t unknown = 0;
        PushName(names, field);
        PushValue(field, state.deferred, frame.end, zero, unknown);
        if (zero) {
          lua_pop(L_, 2);
          continue;
        }
        lua_rawset(L_, table);
        state.flags |= kKnown | kSet;
      }
    }
    if (options_.empty_arrays) {
      for (const FieldPlan& field : plan.fields) {
        if (!field.repeated || frame.At(field).array_slot != 0) continue;
        PushName(names, field);
        lua_newtable(L_);
        lua_rawset(L_, table);
      }
    }
    for (const auto& [index, number] : frame.unknown_enums) {
      const FieldPlan& field = plan.fields[static_cast<std::size_t>(index)];
      const auto at = static_cast<std::size_t>(index);
      if (!field.repeated) {
        if ((frame.fields[at].flags & kKnown) != 0) continue;
        PushName(names, field);
        lua_pushnumber(L_, number);
        lua_rawset(L_, table);
        frame.fields[at].flags |= kSet;
        continue;
      }
      PushName(names, field);
      lua_rawget(L_, table);
      if (lua_isnil(L_, -1)) {
        lua_pop(L_, 1);
        lua_newtable(L_);
        PushName(names, field);
        lua_pushvalue(L_, -2);
        lua_rawset(L_, table);
      }
      lua_pushnumber(L_, number);
      lua_rawseti(L_, -2, static_cast<int>(lua_objlen(L_, -2)) + 1);
      lua_pop(L_, 1);
    }
    if (options_.default_messages && !FillDefaultMessages(plan, frame, table, names, depth)) return false;
    if (!frame.write_defaults) {
      tables_.Apply(plan.type, table);
      return true;
    }
    for (const FieldPlan& field : plan.fields) {
      if (!field.answers_default || (frame.At(field).flags & kSet) != 0) continue;
      PushName(names, field);
      PushFieldDefault(L_, field.field, options_);
      lua_rawset(L_, table);
    }
    return true;
  }

  lua_State* L_;
  const CodecOptions& options_;
  TypeTables& tables_;
  // Grown as deep as the message goes; a deque, so that growing it leaves
  // the frames of the messages being read where they are.
  std::deque<Frame> frames_;
  std::vector<const MessagePlan*> filling_;  // types being filled in as default messages
};

}  // namespace

bool DecodeToTable(lua_State* L, ModuleState& state, int state_index, const protobuf::Descriptor* type,
                   std::string_view bytes, int table_index, bool fresh_table, std::string& error) {
  const int base = lua_gettop(L);
  if (table_index < 0 && table_index > LUA_REGISTRYINDEX) table_index = base + 1 + table_index;
  if (state_index < 0 && state_index > LUA_REGISTRYINDEX) state_index = base + 1 + state_index;
  const std::string shown_type = DottedName(type->full_name());
  if (bytes.size() > static_cast<std::size_t>(INT_MAX)) {
    error = "data of " + std::to_string(bytes.size()) + " bytes is too large for type '" + shown_type + "'";
    return false;
  }
  const MessagePlan& plan = state.plans().For(type, state.schema().Generation());
  TypeTables tables(L, state_index, state);
  TableDecoder decoder(L, state, tables);
  const char* p = bytes.data();
  bool decoded = decoder.Message(plan, p, bytes.data() + bytes.size(), table_index, 0, fresh_table, 0);
  if (decoded && state.options.decode_hooks && decoder.mismatch.empty()) {
    lua_pushvalue(L, table_index);
    bool replaced = false;
    decoded = decoder.RunHook(plan, lua_gettop(L), replaced);
    if (decoded && replaced) lua_replace(L, table_index);
  }
  lua_settop(L, base);
  if (decoder.malformed) {
    const std::string fault = DescribeWireFault(bytes, type);
    error = "malformed data for type '" + shown_type + "' (" + std::to_string(bytes.size()) + " bytes)" +
            (fault.empty() ? "" : ": " + fault);
    return false;
  }
  if (!decoded) {
    error = decoder.error + " (type '" + shown_type + "')";
    return false;
  }
  if (!decoder.mismatch.empty()) {
    error = decoder.mismatch + " (type '" + shown_type + "')";
    return false;
  }
  return true;
}

}  // namespace engine::pb
