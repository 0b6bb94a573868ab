#pragma once

// The protocol-buffer modules for scripts, over libprotobuf's descriptors and
// reflection: `pb` (schemas, encode, decode, reflection, options) and
// `protoc` (.proto source text loaded through libprotobuf's own parser).
//
// Both follow Lua 5.1 conventions for C libraries and share one schema per
// Lua state: a descriptor pool held by a userdata in the state's registry,
// freed by its __gc when the state closes. Everything runs on the thread
// that owns the state; nothing calls back into Lua. Every failure reaches
// the script as a Lua error (or, for `pb.load`, as false and a message);
// no C++ exception ever crosses a Lua frame, and malformed input is never
// read past its end.
//
// pb
//   pb.load(bytes) -> true, #bytes | false, message
//       Adds the files of a serialized FileDescriptorSet (what
//       `protoc --descriptor_set_out --include_imports` writes). Reloading an
//       identical file changes nothing; a changed file replaces the old one.
//   pb.loadfile(path) -> as pb.load
//   pb.clear([type])            forgets every type, or one message or enum type
//   pb.encode(type, table [, buffer]) -> bytes (appended to a pb.Buffer
//       given, which is then returned)
//   pb.decode(type [, data [, table]]) -> table (fills `table` when given)
//   pb.pack(format, values...) -> bytes
//       The values in the wire formats of format_codec.h, as buffer:pack
//       writes them, in a new string: pb.pack("v", 300) is "\172\2".
//   pb.unpack(data, format, ...) -> values...
//       The values read from the start of `data` as slice:unpack reads
//       them; "@", "*" and "+" move through the whole of `data`.
//   pb.pack_message(type, values...) -> bytes
//   pb.unpack_message(data, type [, field...]) -> values...
//       A message as its field values in number order (nil leaves one out);
//       unpack_message may instead name the fields (by name or number) it
//       returns.
//   pb.hook(type [, function|nil]) -> the old hook
//       With "enable_hooks", decoding calls the hook of a message type with
//       each table of that type once it is decoded; a value the hook returns
//       takes the table's place.
//   pb.encode_hook(type [, function|nil]) -> the old hook
//       With "enable_enchooks", encoding calls the hook of a message or enum
//       type with each value of that type before it is written; a value the
//       hook returns is written instead. A hook that raises an error fails
//       the encode or decode; a hook must not change the schema, nor the
//       tables being encoded.
//   pb.state([state|nil]) -> the current pb.State
//       With an argument, makes that schema database current (nil: none,
//       and the next function that needs one makes an empty one) and
//       returns the one that was. Options, defaults tables and hooks are
//       the module's, not a database's.
//   pb.tohex(data [, i [, j]]) -> "0A 01 ..."   pb.fromhex(text) -> bytes
//   pb.result(data [, i [, j]]) -> bytes
//   pb.typefmt(name) -> the format letter of a field type ("int32" -> "i",
//       a message type -> "s", an enum type -> "v"), or the type of a letter
//   Data are Lua strings, the binding layer's byte arrays, pb.Buffer or
//   pb.Slice values (what is left of the current view); a string or bytes
//   field also takes a byte array.
//   pb.type(type) -> ".pkg.Name", "Name", "message"|"enum"|"map"  (nothing if unknown)
//   pb.types() -> iterator of the same three values for every loaded type
//   pb.field(type, name|number) -> name, number, type, default, label[, oneof, oneof index]
//   pb.fields(type) -> iterator of the same values for every field
//       type is "int32", "string", ... or ".pkg.Name" for messages and
//       enums; default is the declared default or nil; label is "optional",
//       "required", "repeated" or "packed". Of an enum type they give its
//       values: name, number.
//   pb.enum(type, name|number) -> number|name (nil if there is none)
//   pb.defaults(type [, table|nil|true]) -> the table of defaults decoding
//       uses; a table given replaces it, nil or true goes back to the
//       schema's
//   pb.option(name)
//       "enum_as_name" (default) | "enum_as_value"
//       "int64_as_number" (default) | "int64_as_string" | "int64_as_hexstring"
//       "auto_default_values" (default) | "no_default_values" |
//       "use_default_values" | "use_default_metatable"
//       "decode_default_array" | "no_decode_default_array" (default)
//       "encode_order" | "no_encode_order" (fields are always written in
//       number order)
//       "encode_default_values" | "no_encode_default_values" (default):
//       write fields without presence even when they hold their zero
//       "decode_default_message" | "no_decode_default_message" (default):
//       absent singular message fields outside oneofs decode as the table
//       of an empty message (a type within itself: one level)
//       "enable_hooks" | "disable_hooks" (default)
//       "enable_enchooks" | "disable_enchooks" (default)
//       An unknown name is an error.
//
// Type names may be given with or without the leading ".". A bool field
// takes true and false, or a number: zero is false, any other number true.
//
// 64-bit integers decode as Lua numbers where the number holds them exactly
// (|v| <= 2^53) and otherwise as "#" + decimal digits
// ("#9223372036854775807"), so no value is rounded; encoding takes numbers
// and such strings (decimal or "0x" hex, with or without "#"). The options
// and the exact rules are in lua_values.h.
//
// Floating-point values keep their bits through a decode and an encode
// (-0.0 included) with one exception: LuaJIT keeps a single NaN of its own,
// so a NaN decodes as that NaN whatever payload it was sent with, and
// encodes with LuaJIT's bits (a float field: those bits narrowed to float).
//
// Defaults: with "auto_default_values" a decoded proto3 table gets the zero
// value of every absent field without presence; a decoded proto2 table gets
// the declared defaults as its metatable's __index, so `t.level` reads 80
// while `rawget(t, "level")` still tells that it was not sent. A proto2
// field without a declared default stays nil. Encoding ignores metatables.
//
// protoc
//   protoc.load(source [, filename]) -> true
//   protoc.loadfile(path) -> true
//   protoc.compile(source [, filename]) -> FileDescriptorSet bytes
//   protoc.compilefile(path) -> FileDescriptorSet bytes
//   protoc.addpath(directory)
//   protoc.paths                the import search list, a table scripts may edit
//   protoc.new() -> a loader with its own `paths`
//   Each function may also be called with a colon (`protoc:load(...)`).
//   Files and imports are found by trying each directory of `paths` in
//   order, then the name as given; imports already loaded into `pb`, and
//   the well-known "google/protobuf/*.proto" files, need no file at all.
//   A source given without a file name is named after its content, so
//   loading the same text twice is harmless. Parse and type errors are Lua
//   errors naming the file, line and column.

#include <lua.hpp>

// Opens `pb`: sets the global `pb` and package.loaded.pb, and leaves the
// module table on the stack (returns 1).
extern "C" int luaopen_pb(lua_State* L);

// The submodules `pb.slice`, `pb.buffer`, `pb.conv` and `pb.io`. Each leaves
// its module table on the stack (returns 1) and sets no global; luaopen_pb
// adds them to package.preload, so `require "pb.slice"` finds them.
extern "C" int luaopen_pb_slice(lua_State* L);
extern "C" int luaopen_pb_buffer(lua_State* L);
extern "C" int luaopen_pb_conv(lua_State* L);
extern "C" int luaopen_pb_io(lua_State* L);

// Opens `protoc`: sets package.loaded.protoc and leaves the module table on
// the stack (returns 1). Meant for package.preload, so `require "protoc"`
// finds it.
extern "C" int luaopen_protoc(lua_State* L);
