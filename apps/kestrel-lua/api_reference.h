#pragma once

#include <string>
#include <vector>

#include "engine/lua/class_catalogue.h"

// The script API reference, written from what the binding layer published
// (the class catalogue), so it cannot drift from the code: a page for
// reading and annotation files for Lua language servers, so an editor
// completes and checks game scripts. `kestrel-lua --api DIR` writes both;
// a test compares them with the copies checked in under docs/.
namespace Kestrel::app {

// docs/api.md: every published class with its members (kind, static or not,
// writable, the argument and result types as the binder checks them),
// enumerations with their values, and the script events the shell calls.
std::string ApiReferencePage(const std::vector<engine::lua::ClassDescription>& classes);

// docs/lua/kestrel.lua: `---@meta` annotations (`---@class`, `---@field`,
// `---@param`, `---@return`) for the same classes and events.
std::string ApiAnnotations(const std::vector<engine::lua::ClassDescription>& classes);

}  // namespace Kestrel::app
