/*
 * Exposes the asset, panel, behaviour, utility and sound classes to Lua under Kestrel names. Most
 * members are lambdas that ClassBinder wraps; they unpack optional script arguments, call the C++
 * object and turn missing results into empty handles. Script functions are wrapped in C++
 * callbacks that log a script error instead of passing it to the code that called them.
 * Conversions, random numbers and sound members are raw Lua functions that read the stack
 * themselves, so they must release C++ objects before raising a Lua error.
 * BindScriptManagerClasses registers everything on one Lua state.
 */
#include "shell/script/managers/script_manager_bindings.h"

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "engine/lua/class_binder.h"
#include "engine/lua/object_handles.h"
#include "engine/lua/script_function.h"
#include "engine/lua/stack_guard.h"
#include "engine/runtime/log.h"
#include "engine/runtime/runtime.h"
#include "shell/core/sound_manager.h"
#include "shell/core/util.h"
#include "shell/script/managers/audio_sound_manager.h"
#include "shell/script/managers/lua_behaviour.h"
#include "shell/script/managers/panel_manager.h"
#include "shell/script/managers/resource_manager.h"
#include "shell/script/managers/script_util.h"

namespace Kestrel {
namespace {

using engine::lua::ClassBinder;
using engine::lua::ScriptFunction;
using TemplateHandle = std::shared_ptr<engine::ObjectTemplate>;

// The end point for errors in callbacks. These often run from a later frame, when no script call
// is left to receive the error, so message and traceback go to the log.
void LogScriptError(const engine::lua::ScriptError& error) {
  engine::Log::Write(engine::LogType::Error, error.message, error.traceback);
}

// Moves a loaded template into shared ownership so a script can keep it as long as it likes. No
// template becomes a null pointer, which scripts see as nil.
TemplateHandle Handle(std::optional<engine::ObjectTemplate> made) {
  return made ? std::make_shared<engine::ObjectTemplate>(std::move(*made)) : nullptr;
}

// Without a function the result is an empty callback, so the panel manager can test for one.
// Otherwise the closure owns the script function and keeps it for as long as the callback exists.
PanelManager::PanelCallback PanelCallbackOf(std::optional<ScriptFunction> func) {
  if (!func) return {};
  return [func = std::move(*func)](const engine::ObjectRef& panel) {
    const auto called = func.Call(panel);
    if (!called) LogScriptError(called.error());
  };
}

// Registers the values that the managers hand out. Their data members are getters only, so a
// script can inspect a sprite or a clip but not change it.
void BindAssets(lua_State* L) {
  ClassBinder<engine::ObjectTemplate>(L, "Kestrel.ObjectTemplate")
      .ReadOnly("name", [](engine::ObjectTemplate& self) { return self.Name(); })
      .Method("Instantiate", [](engine::ObjectTemplate& self, std::optional<engine::ObjectRef> parent) {
        // Instantiating needs a running engine. Without one the script gets an empty object
        // reference instead of an error.
        engine::Runtime* runtime = engine::Runtime::Current();
        if (runtime == nullptr) return engine::ObjectRef{};
        // A parent left out is passed on as a null pointer.
        return self.Instantiate(*runtime, parent ? parent->Get() : nullptr);
      });
  ClassBinder<AssetBundle>(L, "Kestrel.AssetBundle")
      .ReadOnly("name", [](AssetBundle& self) { return self.Name(); })
      .ReadOnly("isLoaded", [](AssetBundle& self) { return self.IsLoaded(); });
  ClassBinder<Sprite>(L, "Kestrel.Sprite")
      .ReadOnly("name", [](Sprite& self) { return self.name; })
      .ReadOnly("width", [](Sprite& self) { return static_cast<double>(self.width); })
      .ReadOnly("height", [](Sprite& self) { return static_cast<double>(self.height); })
      .ReadOnly("pivotX", [](Sprite& self) { return static_cast<double>(self.pivotX); })
      .ReadOnly("pivotY", [](Sprite& self) { return static_cast<double>(self.pivotY); });
  ClassBinder<SoundClip>(L, "Kestrel.SoundClip")
      .ReadOnly("name", [](SoundClip& self) { return self.name; })
      .ReadOnly("channels", [](SoundClip& self) { return self.channels; })
      .ReadOnly("frequency", [](SoundClip& self) { return self.sampleRate; })
      .ReadOnly("length", [](SoundClip& self) { return self.LengthSeconds(); });
}

void BindResourceManager(lua_State* L) {
  ClassBinder<ResourceManager>(L, "Kestrel.ResourceManager")
      .Method("initialize",
              [](ResourceManager& self, std::optional<ScriptFunction> func) {
                if (!func) return;
                // Capturing by reference is sound only because initialize calls the function
                // before it returns. A callback kept for later would need its own copy, as
                // LoadAssetAsync below has.
                self.initialize([&func] {
                  const auto called = func->Call();
                  if (!called) LogScriptError(called.error());
                });
              })
      .Method("LoadBundle", [](ResourceManager& self, std::string name) { return self.LoadBundle(name); })
      .Method("PreloadBundle", [](ResourceManager& self, std::string name) { self.PreloadBundle(name); })
      .Method("LoadAsset", [](ResourceManager& self, std::string bundle,
                              std::string asset) { return Handle(self.LoadAsset(bundle, asset)); })
      .Method("LoadAssetAsync",
              [](ResourceManager& self, std::string bundle, std::string asset, std::optional<ScriptFunction> func,
                 std::optional<std::string> parameter) {
                ResourceManager::TemplateCallback callback;
                // With no function the callback stays empty: the asset is still loaded, but
                // nothing is called at the end.
                if (func) {
                  callback = [func = std::move(*func)](const engine::ObjectTemplate& made, const std::string& text) {
                    // `made` belongs to the finished load, so the script gets a copy under its own
                    // shared pointer, valid after the callback returns.
                    const auto called = func.Call(std::make_shared<engine::ObjectTemplate>(made), text);
                    if (!called) LogScriptError(called.error());
                  };
                }
                // A missing parameter becomes an empty string, so the script function receives a
                // string as its second argument either way.
                self.LoadAssetAsync(bundle, asset, std::move(callback), parameter.value_or(""));
              })
      .Method("LoadSprite",
              [](ResourceManager& self, std::string bundle, std::string sheet, std::string sprite) {
                auto found = self.LoadSprite(bundle, sheet, sprite);
                return found ? std::make_shared<Sprite>(std::move(*found)) : nullptr;
              })
      .Method("LoadSound",
              [](ResourceManager& self, std::string bundle, std::string asset) {
                // Handles are bound for the non-const type, hence the cast. The clip stays
                // unmodified because the SoundClip members bound above are all read-only.
                return std::const_pointer_cast<SoundClip>(self.LoadSound(bundle, asset));
              })
      // A handle that is none (nil) does nothing, as an unknown name does.
      .Method(
          "UnloadBundle",
          [](ResourceManager& self, std::string name, bool unloadAll) { self.UnloadBundle(name, unloadAll); },
          [](ResourceManager& self, std::optional<std::shared_ptr<AssetBundle>> bundle) {
            // The handle form has no unloadAll argument: that overload of UnloadBundle unloads the
            // loaded objects too.
            if (bundle) self.UnloadBundle(*bundle);
          })
      .Method("LoadSpriteFromResource", [](ResourceManager& self, std::string name) {
        // A missing texture throws here instead of giving nil, unlike a missing sprite in
        // LoadSprite.
        return std::make_shared<Sprite>(self.LoadSpriteFromResource(name));
      });
}

void BindPanelManager(lua_State* L) {
  // Both calls come in two forms that differ in the second argument: a string there means bundle
  // and panel are named separately, while a function or nothing means a single name.
  ClassBinder<PanelManager>(L, "Kestrel.PanelManager")
      .Method(
          "CreatePanel",
          [](PanelManager& self, std::string bundle, std::string panel, std::optional<ScriptFunction> func) {
            self.CreatePanel(bundle, panel, PanelCallbackOf(std::move(func)));
          },
          [](PanelManager& self, std::string name, std::optional<ScriptFunction> func) {
            self.CreatePanel(name, PanelCallbackOf(std::move(func)));
          })
      .Method(
          "CreatePanelAsync",
          [](PanelManager& self, std::string bundle, std::string panel, std::optional<ScriptFunction> func) {
            self.CreatePanelAsync(bundle, panel, PanelCallbackOf(std::move(func)));
          },
          [](PanelManager& self, std::string name, std::optional<ScriptFunction> func) {
            self.CreatePanelAsync(name, PanelCallbackOf(std::move(func)));
          });
}

void BindLuaBehaviour(lua_State* L) {
  // Get is bound as a plain function that takes the object, because a script has no component to
  // call a method on until it has fetched one.
  ClassBinder<LuaBehaviour>(L, "Kestrel.LuaBehaviour")
      .Function("Get",
                [](engine::ObjectRef object) {
                  // An empty object gives an empty component reference instead of dereferencing
                  // null.
                  return object ? object->GetComponent<LuaBehaviour>() : engine::ComponentRef<LuaBehaviour>{};
                })
      // A none (nil) object or function does nothing; a none bundle leaves
      // the component without one, so there is nothing to load or unload.
      .Method("OnInit",
              [](LuaBehaviour& self, std::optional<std::shared_ptr<AssetBundle>> bundle,
                 std::optional<bool> deleteBundle, std::optional<std::string> text) {
                // An absent deleteBundle means false. The text stays optional, so the component
                // can tell no text from an empty one.
                self.OnInit(bundle.value_or(nullptr), deleteBundle.value_or(false), std::move(text));
              })
      .Method("LoadAsset", [](LuaBehaviour& self, std::string name) { return Handle(self.LoadAsset(name)); })
      .Method("AddClick",
              [](LuaBehaviour& self, std::optional<engine::ObjectRef> go, std::optional<ScriptFunction> func) {
                // Absent arguments are replaced by empty references and passed on, which leaves
                // the decision to do nothing to the component.
                self.AddClick(go.value_or(engine::ObjectRef{}), func.value_or(ScriptFunction{}));
              })
      .Method("AddPress",
              [](LuaBehaviour& self, std::optional<engine::ObjectRef> go, std::optional<ScriptFunction> func) {
                self.AddPress(go.value_or(engine::ObjectRef{}), func.value_or(ScriptFunction{}));
              })
      .Method("RemoveClick",
              [](LuaBehaviour& self, std::optional<engine::ObjectRef> go) {
                self.RemoveClick(go.value_or(engine::ObjectRef{}));
              })
      .Method("RemovePress",
              [](LuaBehaviour& self, std::optional<engine::ObjectRef> go) {
                self.RemovePress(go.value_or(engine::ObjectRef{}));
              })
      .Method("ClearClick", [](LuaBehaviour& self) { self.ClearClick(); })
      .Method("ClearPress", [](LuaBehaviour& self) { self.ClearPress(); });
}

// The value at `index` as a conversion reads it.
ScriptValue ReadValue(lua_State* L, int index) {
  ScriptValue value;
  // Switching on the real type keeps the string "12" as text. lua_isnumber would accept it as a
  // number.
  switch (lua_type(L, index)) {
    case LUA_TNONE:
    case LUA_TNIL:
      break;
    case LUA_TBOOLEAN:
      value.kind = ScriptValue::Kind::Boolean;
      value.boolean = lua_toboolean(L, index) != 0;
      break;
    case LUA_TNUMBER:
      value.kind = ScriptValue::Kind::Number;
      value.number = lua_tonumber(L, index);
      break;
    case LUA_TSTRING: {
      size_t length = 0;
      // Passing the length keeps embedded zero bytes: a Lua string of 'a', a zero byte and 'b'
      // arrives with all 3 bytes. This case sees real strings only, so lua_tolstring converts
      // nothing in place.
      const char* text = lua_tolstring(L, index, &length);
      value.kind = ScriptValue::Kind::Text;
      value.text.assign(text, length);
      break;
    }
    default:
      value.kind = ScriptValue::Kind::Text;
      // Tables, functions and other types become a description such as "a table".
      value.text = std::string("a ") + luaL_typename(L, index);
      break;
  }
  return value;
}

// Runs `convert` on argument 1 and pushes its number; a conversion error
// becomes the call's error once every C++ object is gone.
template <class Convert>
int ConvertArgument(lua_State* L, Convert convert) {
  bool failed = false;
  {
    const ScriptValue value = ReadValue(L, 1);
    try {
      // Results travel as lua_Number, a double by default, so integers above 2^53 may be rounded.
      lua_pushnumber(L, static_cast<lua_Number>(convert(value)));
    } catch (const std::exception& error) {
      // Lua copies the text here, which is necessary because the exception dies at the end of this
      // handler.
      lua_pushstring(L, error.what());
      failed = true;
    }
  }
  // lua_error does not return and takes the message from the top of the stack. On success the 1
  // tells Lua that one result was pushed.
  return failed ? lua_error(L) : 1;
}

int UtilInt(lua_State* L) {
  return ConvertArgument(L, &ScriptUtil::Int);
}
int UtilLong(lua_State* L) {
  return ConvertArgument(L, &ScriptUtil::Long);
}
int UtilFloat(lua_State* L) {
  return ConvertArgument(L, &ScriptUtil::Float);
}

// Decides whether a number can be cast to int without loss. A numeric string such as "3" is
// refused because its Lua type is not number.
bool IsWholeNumber(lua_State* L, int index) {
  if (lua_type(L, index) != LUA_TNUMBER) return false;
  const double value = lua_tonumber(L, index);
  // 3.0 passes and 3.5 fails, since its floor is 3. The size limit keeps the later cast to int
  // defined and rejects infinity, which equals its own floor; NaN fails because it never equals
  // itself.
  return std::floor(value) == value && std::fabs(value) < 2147483648.0;
}

// Util.Random(min, max): whole numbers take the integer form (max
// excluded), any other numbers the floating-point form (both included).
int UtilRandom(lua_State* L) {
  // luaL_checknumber also accepts numeric strings, so Random("1", "5") is valid but takes the
  // floating-point form.
  const double min = luaL_checknumber(L, 1);
  const double max = luaL_checknumber(L, 2);
  // Both ends must be whole: (1, 5) draws from 1 to 4, while (1, 5.5) draws a fraction. Whole
  // numbers of 2147483648 or more also take the floating-point form.
  if (IsWholeNumber(L, 1) && IsWholeNumber(L, 2)) {
    lua_pushnumber(L, ScriptUtil::Random(static_cast<int>(min), static_cast<int>(max)));
  } else {
    lua_pushnumber(L, ScriptUtil::Random(static_cast<float>(min), static_cast<float>(max)));
  }
  return 1;
}

// Scripts see one class, Kestrel.Util, although the work is done by ScriptUtil. The raw functions
// spell out their argument and result types as text, and the 64-bit style results of GetTime and
// sizefile are cast to double because Lua numbers are doubles.
void BindUtilHelpers(lua_State* L) {
  ClassBinder<Util>(L, "Kestrel.Util")
      .RawFunction("Int", UtilInt, {{"value"}, "number"})
      .RawFunction("Long", UtilLong, {{"value"}, "number"})
      .RawFunction("Float", UtilFloat, {{"value"}, "number"})
      .RawFunction("Random", UtilRandom, {{"number", "number"}, "number"})
      .Function("Uid", [](std::string uid) { return ScriptUtil::Uid(uid); })
      .Function("GetTime", [] { return static_cast<double>(ScriptUtil::GetTime()); })
      .Function("Child", [](engine::ObjectRef go, std::string path) { return ScriptUtil::Child(go, path); })
      .Function("Peer", [](engine::ObjectRef go, std::string path) { return ScriptUtil::Peer(go, path); })
      .Function("md5", [](std::string source) { return ScriptUtil::md5(source); })
      .Function("md5file", [](std::string file) { return ScriptUtil::md5file(file); })
      .Function("sizefile", [](std::string file) { return static_cast<double>(ScriptUtil::sizefile(file)); })
      .Function("ClearChild",
                [](std::optional<engine::ObjectRef> go) { ScriptUtil::ClearChild(go.value_or(engine::ObjectRef{})); })
      .Function("ClearMemory", [] { ScriptUtil::ClearMemory(); })
      .Function("AddClick", [](engine::ObjectRef go, ScriptFunction func) { ScriptUtil::AddClick(go, func); })
      .Function("AddComponent",
                [](engine::ObjectRef go, std::string assembly, std::string classname) {
                  // The component class is chosen by name at run time, so the static return type
                  // cannot say which class it is. The DynamicComponent wrapper marks that for the
                  // push to Lua.
                  return engine::lua::DynamicComponent{ScriptUtil::AddComponent(go, assembly, classname)};
                })
      .Function("LoadTemplate", [](std::string name) { return Handle(ScriptUtil::LoadTemplate(name)); })
      .StaticReadOnly("NetAvailable", [] { return ScriptUtil::NetAvailable(); })
      .StaticReadOnly("IsWifi", [] { return ScriptUtil::IsWifi(); });
}

// The sound manager's members replace the placeholder's: scripts keep
// seeing `Kestrel.SoundManager`, and a plain placeholder manager (a build
// without audio) still answers as before: no clips, both switches on.
AudioSoundManager* AudioSelf(lua_State* L) {
  auto* base = engine::lua::ToObject<SoundManager>(L, 1);
  if (base == nullptr) luaL_typerror(L, 1, "Kestrel.SoundManager");
  return dynamic_cast<AudioSoundManager*>(base);
}

int SoundLoadAudioClip(lua_State* L) {
  AudioSoundManager* self = AudioSelf(L);
  // The path is checked before the test for audio, so a bad argument raises the same error with
  // either manager.
  const char* path = luaL_checkstring(L, 2);
  if (self == nullptr) {
    lua_pushnil(L);
    return 1;
  }
  {
    const auto clip = self->LoadAudioClip(path);
    // The cast matches the non-const type that SoundClip handles are bound with. The surrounding
    // block releases `clip` before control returns to Lua.
    engine::lua::Push(L, std::const_pointer_cast<SoundClip>(clip));
  }
  return 1;
}

int SoundCanPlayBackSound(lua_State* L) {
  AudioSoundManager* self = AudioSelf(L);
  // The null test comes first, so a manager without audio answers true and the member call is
  // never reached through a null pointer.
  lua_pushboolean(L, self == nullptr || self->CanPlayBackSound());
  return 1;
}

int SoundCanPlaySoundEffect(lua_State* L) {
  AudioSoundManager* self = AudioSelf(L);
  // Same short circuit as for background sound: true without audio, otherwise the manager's own
  // answer.
  lua_pushboolean(L, self == nullptr || self->CanPlaySoundEffect());
  return 1;
}

int SoundPlayBacksound(lua_State* L) {
  AudioSoundManager* self = AudioSelf(L);
  const char* path = luaL_checkstring(L, 2);
  // By Lua's rules a missing argument or nil counts as false, while any other value except false
  // counts as true, even 0.
  const bool canPlay = lua_toboolean(L, 3) != 0;
  if (self != nullptr) self->PlayBacksound(path, canPlay);
  return 0;
}

int SoundPlay(lua_State* L) {
  AudioSoundManager* self = AudioSelf(L);
  // The converter turns the handle into a shared pointer. Without audio the argument is not looked
  // at, and the call does nothing.
  if (self != nullptr) self->Play(engine::lua::Converter<std::shared_ptr<SoundClip>>::Get(L, 2));
  return 0;
}

void BindSoundManager(lua_State* L) {
  // Registered as raw methods because each one first has to sort out through AudioSelf which kind
  // of manager it was called on.
  ClassBinder<SoundManager>(L, "Kestrel.SoundManager")
      .RawMethod("LoadAudioClip", SoundLoadAudioClip, {{"string"}, "Kestrel.SoundClip or nil"})
      .RawMethod("CanPlayBackSound", SoundCanPlayBackSound, {{}, "boolean"})
      .RawMethod("PlayBacksound", SoundPlayBacksound, {{"string", "boolean"}, ""})
      .RawMethod("CanPlaySoundEffect", SoundCanPlaySoundEffect, {{}, "boolean"})
      .RawMethod("Play", SoundPlay, {{"Kestrel.SoundClip or nil"}, ""});
  // The manager reaches scripts as a Kestrel.SoundManager handle.
  if (engine::lua::ScriptState* state = engine::lua::ScriptState::From(L)) {
    // Pushers are looked up by exact type, so the derived manager needs its own entry to appear as
    // its base class.
    state->RegisterAnyPusher(typeid(AudioSoundManager), [](lua_State* S, const std::any& value) {
      // The value must hold a reference to the general Component type; std::any_cast throws
      // std::bad_any_cast for anything else.
      const auto& ref = std::any_cast<const engine::ComponentRef<engine::Component>&>(value);
      // Boxing it as a SoundManager handle is what lets AudioSelf read the first argument as
      // SoundManager and then recover the audio class with its dynamic_cast.
      engine::lua::PushBox(S, engine::lua::ComponentHandle<SoundManager>{ref});
    });
  }
}

}  // namespace

// The single entry point for these classes. The guard is created first, so its scope covers all
// six binders and ends after the last.
void BindScriptManagerClasses(lua_State* L) {
  engine::lua::StackGuard guard(L);
  BindAssets(L);
  BindResourceManager(L);
  BindPanelManager(L);
  BindLuaBehaviour(L);
  BindUtilHelpers(L);
  BindSoundManager(L);
}

}  // namespace Kestrel
