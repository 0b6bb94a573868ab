#pragma once

#include <string>
#include <string_view>

#include <lua.hpp>

#include "engine/pb/byte_objects.h"

namespace engine::pb {

// The format strings of buffer:pack and pb.pack (writing) and of
// slice:unpack and pb.unpack (reading). Each letter of wire_format.h stands
// for one value; spaces are skipped. Besides them:
//
//   writing  c      the bytes of a value (data) as they are
//            ( )    the values between go out length-delimited, as a
//                   message's fields do; they nest
//            #      takes an offset: the bytes from that offset (1-based,
//                   in all that is being written) to the end become
//                   length-delimited, so a length can follow what it counts
//   reading  c      takes a count: that many bytes, as a string
//            @      the cursor, 1 being the first byte of the view
//            *      takes a position: the cursor moves there
//            +      takes a count: the cursor moves on by it (back if negative)
//
// Letters that take a value or a number take the next argument. Every error
// names the letter and its position in the format:
// "no value for 'v' at position 2 of format 'vv' (argument #3)".

// Appends to `bytes` the arguments from `first` on, as `format` says. On
// failure returns false with `error` set and `bytes` as they were.
bool PackFormat(lua_State* L, std::string_view format, int first, std::string& bytes, std::string& error);

// Reads values from `data` as `format` says, within the view (positions
// are offsets into `data`) from its cursor on, taking the numbers of
// "c", "*" and "+" from the arguments from `first` on. Pushes the values,
// moves the view's cursor past what was read and returns how many were
// pushed; on failure returns kFailed (module_state.h) with `error` set and
// the cursor where it was.
int UnpackFormat(lua_State* L, std::string_view format, int first, std::string_view data, ByteSlice::View& view,
                 std::string& error);

}  // namespace engine::pb
