#pragma once

#include <lua.hpp>

namespace Kestrel {

// The binding unit of the script-facing managers: `Kestrel.ResourceManager`,
// `Kestrel.PanelManager`, `Kestrel.LuaBehaviour` (with `LuaBehaviour.Get(object)`
// as the toolkit's components have), the assets they hand out
// (`Kestrel.AssetBundle`, `Kestrel.ObjectTemplate` with `Instantiate([parent])`,
// `Kestrel.Sprite`, `Kestrel.SoundClip`) and the rest of `Kestrel.Util`.
//
// Script callbacks (panel and asset callbacks, click and press handlers) run
// on the main thread in the frame step named by their manager; an error in
// one is written to the engine log with its traceback.
void BindScriptManagerClasses(lua_State* L);

}  // namespace Kestrel
