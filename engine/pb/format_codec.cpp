#include "engine/pb/format_codec.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "engine/pb/lua_values.h"
#include "engine/pb/module_state.h"
#include "engine/pb/wire_format.h"

namespace engine::pb {

namespace {

// "'v' at position 2 of format 'vv'": where a letter stands, for errors. A
// long format is shown up to the letter and a little past it.
std::string Where(std::string_view format, std::size_t at) {
  constexpr std::size_t kShown = 40;
  std::string text = "'";
  text.push_back(format[at]);
  text.append("' at position ").append(std::to_string(at + 1)).append(" of format '");
  const std::size_t shown = std::max(kShown, at + 8);
  text.append(format.substr(0, shown)).append(format.size() > shown ? "...'" : "'");
  return text;
}

// "argument #3 for 'u' at position 1 of format 'u': ", before what is wrong
// with the value a letter took.
std::string ForLetter(std::string_view format, std::size_t at, int argument) {
  return "argument #" + std::to_string(argument) + " for " + Where(format, at) + ": ";
}

bool IsWhole(lua_Number number) {
  return number == std::floor(number);
}

bool IsCursorLetter(char letter) {
  return letter == '@' || letter == '*' || letter == '+';
}

bool IsNestingLetter(char letter) {
  return letter == '(' || letter == ')' || letter == '#';
}

// What a letter that is no value format is, when it is not one of the
// direction's own: the other direction's, or nothing at all.
std::string Misplaced(std::string_view format, std::size_t at, bool packing) {
  const char letter = format[at];
  if (packing && IsCursorLetter(letter)) return Where(format, at) + " moves the cursor of a read; writing has none";
  if (!packing && IsNestingLetter(letter)) return Where(format, at) + " is for writing, not reading";
  return "unknown format letter " + Where(format, at);
}

// Inserts, at `start`, the varint length of what follows it.
void CloseLength(std::string& bytes, std::size_t start) {
  std::string length;
  AppendVarint(length, bytes.size() - start);
  bytes.insert(start, length);
}

// Writes into `bytes` and takes everything back on failure: what was
// appended is cut off, and bytes a "#" changed before the original end are
// restored from the copy made when it first did.
class PackWriter {
 public:
  explicit PackWriter(std::string& bytes) : bytes_(bytes), original_size_(bytes.size()) {}
  PackWriter(const PackWriter&) = delete;
  PackWriter& operator=(const PackWriter&) = delete;

  std::string& bytes() { return bytes_; }

  // Before a change at `offset`, which may lie inside the original bytes.
  void Changing(std::size_t offset) {
    if (offset < original_size_ && !saved_) saved_ = bytes_.substr(0, original_size_);
  }

  bool Fail() {
    if (saved_) {
      bytes_.swap(*saved_);
    } else {
      bytes_.resize(original_size_);
    }
    return false;
  }

 private:
  std::string& bytes_;
  std::size_t original_size_;
  std::optional<std::string> saved_;
};

}  // namespace

bool PackFormat(lua_State* L, std::string_view format, int first, std::string& bytes, std::string& error) {
  PackWriter writer(bytes);
  std::string& out = writer.bytes();
  std::vector<std::pair<std::size_t, std::size_t>> open;  // where each open "(" writes, and its position
  const int last = lua_gettop(L);
  int argument = first;
  for (std::size_t at = 0; at < format.size(); ++at) {
    const char letter = format[at];
    if (letter == ' ') continue;
    if (letter == '(') {
      open.emplace_back(out.size(), at);
      continue;
    }
    if (letter == ')') {
      if (open.empty()) {
        error = "unmatched " + Where(format, at);
        return writer.Fail();
      }
      CloseLength(out, open.back().first);
      open.pop_back();
      continue;
    }
    if (letter != '#' && letter != 'c' && !IsValueFormat(letter)) {
      error = Misplaced(format, at, true);
      return writer.Fail();
    }
    if (argument > last) {
      error = "no value for " + Where(format, at) + " (argument #" + std::to_string(argument) + ")";
      return writer.Fail();
    }
    if (letter == '#') {
      const lua_Number offset = lua_tonumber(L, argument);
      if (lua_type(L, argument) != LUA_TNUMBER || !(offset >= 1 && offset <= static_cast<lua_Number>(out.size()) + 1) ||
          !IsWhole(offset)) {
        error = ForLetter(format, at, argument) + "an offset from 1 to " + std::to_string(out.size() + 1) +
                " expected, got " + DescribeValue(L, argument);
        return writer.Fail();
      }
      const auto start = static_cast<std::size_t>(offset) - 1;
      writer.Changing(start);
      CloseLength(out, start);
    } else if (letter == 'c') {
      std::string_view raw;
      if (!ToData(L, argument, raw)) {
        error = ForLetter(format, at, argument) + "bytes expected, got " + DescribeValue(L, argument);
        return writer.Fail();
      }
      out.append(raw);
    } else if (std::string fault; !WriteFormatted(L, letter, argument, out, fault)) {
      error = ForLetter(format, at, argument) + fault;
      return writer.Fail();
    }
    ++argument;
  }
  if (!open.empty()) {
    error = "unclosed " + Where(format, open.back().second);
    return writer.Fail();
  }
  return true;
}

int UnpackFormat(lua_State* L, std::string_view format, int first, std::string_view data, ByteSlice::View& view,
                 std::string& error) {
  const int last = lua_gettop(L);
  std::size_t pos = view.pos;
  int argument = first;
  int results = 0;
  for (std::size_t at = 0; at < format.size(); ++at) {
    const char letter = format[at];
    if (letter == ' ') continue;
    if (lua_checkstack(L, 2) == 0) {
      error = "too many values to return at " + Where(format, at);
      return kFailed;
    }
    if (letter == '@') {
      lua_pushnumber(L, static_cast<lua_Number>(pos - view.begin + 1));
      ++results;
      continue;
    }
    if (letter == '*' || letter == '+' || letter == 'c') {
      if (argument > last || lua_type(L, argument) != LUA_TNUMBER || !IsWhole(lua_tonumber(L, argument))) {
        error = "whole number expected for " + Where(format, at) + " (argument #" + std::to_string(argument) +
                "), got " + (argument > last ? std::string("no value") : DescribeValue(L, argument));
        return kFailed;
      }
      const lua_Number number = lua_tonumber(L, argument++);
      // "*" counts from the view's start; "+" and "c" from the cursor.
      const lua_Number target =
          letter == '*' ? static_cast<lua_Number>(view.begin) + number - 1 : static_cast<lua_Number>(pos) + number;
      if (!(target >= static_cast<lua_Number>(view.begin) && target <= static_cast<lua_Number>(view.end))) {
        error = Where(format, at) + " with " + DescribeValue(L, argument - 1) + " leaves the view of " +
                std::to_string(view.end - view.begin) + " bytes";
        return kFailed;
      }
      if (letter == 'c') {
        if (number < 0) {
          error = Where(format, at) + " with " + DescribeValue(L, argument - 1) + ": a count cannot be negative";
          return kFailed;
        }
        lua_pushlstring(L, data.data() + pos, static_cast<std::size_t>(target) - pos);
        ++results;
      }
      pos = static_cast<std::size_t>(target);
      continue;
    }
    if (!IsValueFormat(letter)) {
      error = Misplaced(format, at, false);
      return kFailed;
    }
    if (std::string fault; !ReadFormatted(L, letter, data, pos, view.end, fault)) {
      error = fault + " (for " + Where(format, at) + ")";
      return kFailed;
    }
    ++results;
  }
  view.pos = pos;
  return results;
}

}  // namespace engine::pb
