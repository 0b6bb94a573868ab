#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "engine/lua/class_binder.h"
#include "engine/lua/script_function.h"
#include "engine/runtime/log.h"
#include "shell/net/http_manager.h"
#include "shell/net/texture.h"
#include "shell/script/script_binder.h"

// Publishes `Kestrel.HttpManager` with script functions as its callbacks,
// the request handle the callbacks receive, and the request enumerations.
namespace engine::lua {

// Form fields and headers from a script table: either a list of pairs
// ({{"m", "1"}, {"Host", "x"}}, kept in order) or a table of string keys.
template <>
struct Converter<Kestrel::HttpManager::StringPairs> {
  static bool Is(lua_State* L, int i) { return lua_istable(L, i); }
  static Kestrel::HttpManager::StringPairs Get(lua_State* L, int i) {
    Kestrel::HttpManager::StringPairs pairs;
    const int table = i < 0 ? lua_gettop(L) + i + 1 : i;
    const int count = static_cast<int>(lua_objlen(L, table));
    for (int k = 1; k <= count; ++k) {
      lua_rawgeti(L, table, k);
      if (lua_istable(L, -1)) {
        lua_rawgeti(L, -1, 1);
        lua_rawgeti(L, -2, 2);
        if (lua_isstring(L, -2) && lua_isstring(L, -1)) pairs.emplace_back(lua_tostring(L, -2), lua_tostring(L, -1));
        lua_pop(L, 2);
      }
      lua_pop(L, 1);
    }
    if (count > 0) return pairs;
    lua_pushnil(L);
    while (lua_next(L, table) != 0) {
      if (lua_type(L, -2) == LUA_TSTRING && lua_isstring(L, -1)) {
        pairs.emplace_back(lua_tostring(L, -2), Converter<std::string>::Get(L, -1));
      }
      lua_pop(L, 1);
    }
    return pairs;
  }
  static std::string Expected(lua_State*) { return "table"; }
};

}  // namespace engine::lua

namespace Kestrel {
namespace {

using engine::lua::ClassBinder;
using engine::lua::ScriptFunction;

void Report(const engine::lua::Result<std::vector<std::any>>& called) {
  if (!called) engine::Log::Write(engine::LogType::Error, called.error().message, called.error().traceback);
}

HttpManager::RequestCallback RequestCallbackFor(ScriptFunction func) {
  return [func](const std::string& proto, const HttpRequestPtr& request) { Report(func.Call(proto, request)); };
}

HttpManager::DownloadCallback DownloadCallbackFor(ScriptFunction func) {
  return [func](const std::string& file, const HttpRequestPtr& request) { Report(func.Call(file, request)); };
}

HttpManager::ProgressCallback ProgressCallbackFor(ScriptFunction func) {
  return [func](const HttpRequestPtr& request, std::int64_t downloaded, std::int64_t total) {
    Report(func.Call(request, downloaded, total));
  };
}

// A method code from a script; anything outside Get..Options is refused
// rather than passed on as a method the client does not know.
engine::HttpMethod MethodOf(int code) {
  if (code < static_cast<int>(engine::HttpMethod::Get) || code > static_cast<int>(engine::HttpMethod::Options)) {
    throw std::invalid_argument("HttpManager: method " + std::to_string(code) +
                                " is not a Kestrel.HttpMethod (0 to 7)");
  }
  return static_cast<engine::HttpMethod>(code);
}

void BindHttpRequest(lua_State* L) {
  using engine::HttpRequest;
  ClassBinder<HttpRequest>(L, "Kestrel.HttpRequest")
      .ReadOnly("url", [](HttpRequest& self) { return self.Url(); })
      .ReadOnly("state", [](HttpRequest& self) { return static_cast<int>(self.State()); })
      .ReadOnly("isDone", [](HttpRequest& self) { return self.IsDone(); })
      .ReadOnly("succeeded", [](HttpRequest& self) { return self.Succeeded(); })
      .ReadOnly("error", [](HttpRequest& self) { return self.ErrorText(); })
      .ReadOnly("statusCode",
                [](HttpRequest& self) { return self.Response() == nullptr ? 0 : self.Response()->StatusCode(); })
      .ReadOnly("text",
                [](HttpRequest& self) {
                  const auto* response = self.Response();
                  return response == nullptr ? std::string() : response->BodyAsText();
                })
      .ReadOnly("bytes", [](HttpRequest& self) {
        const auto* response = self.Response();
        return response == nullptr ? engine::lua::ByteBlock{} : engine::lua::ByteBlock(response->Body());
      });
  ClassBinder<Texture>(L, "Kestrel.Texture")
      .ReadOnly("width", [](Texture& self) { return self.Width(); })
      .ReadOnly("height", [](Texture& self) { return self.Height(); });
  engine::lua::BindEnumeration(
      L, "Kestrel.HttpMethod",
      {{"Get", 0}, {"Head", 1}, {"Post", 2}, {"Put", 3}, {"Delete", 4}, {"Patch", 5}, {"Merge", 6}, {"Options", 7}});
  engine::lua::BindEnumeration(L, "Kestrel.RequestOutcome",
                               {{"Initial", 0},
                                {"Queued", 1},
                                {"Processing", 2},
                                {"Finished", 3},
                                {"Error", 4},
                                {"Aborted", 5},
                                {"ConnectionTimedOut", 6},
                                {"TimedOut", 7}});
}

}  // namespace

void BindHttpManager(lua_State* L) {
  BindHttpRequest(L);
  using Pairs = std::optional<HttpManager::StringPairs>;
  ClassBinder<HttpManager>(L, "Kestrel.HttpManager")
      .StaticVariable("GateTimeout", &HttpManager::GateTimeout)
      .StaticVariable("FetchAddressTimeout", &HttpManager::FetchAddressTimeout)
      .StaticVariable("TestAddressTimeout", &HttpManager::TestAddressTimeout)
      .StaticVariable("RequestTimeout", &HttpManager::RequestTimeout)
      .StaticVariable("DownloadTimeout", &HttpManager::DownloadTimeout)
      .Method(
          "SendRequest",
          [](HttpManager& self, std::string proto, std::string uri, int method, bool useProxy, Pairs fields,
             Pairs headers, ScriptFunction func) {
            self.SendRequest(std::move(proto), std::move(uri), MethodOf(method), useProxy, std::move(fields),
                             std::move(headers), RequestCallbackFor(std::move(func)));
          },
          [](HttpManager& self, std::string proto, std::string uri, int method, bool useProxy, Pairs fields,
             Pairs headers, ScriptFunction func, int priority) {
            self.SendRequest(std::move(proto), std::move(uri), MethodOf(method), useProxy, std::move(fields),
                             std::move(headers), RequestCallbackFor(std::move(func)), priority);
          })
      .Method(
          "SendDownload",
          [](HttpManager& self, std::string uri, std::string host, int method, std::string file, ScriptFunction done) {
            self.SendDownload(std::move(uri), std::move(host), MethodOf(method), std::move(file),
                              DownloadCallbackFor(std::move(done)));
          },
          [](HttpManager& self, std::string uri, std::string host, int method, std::string file, ScriptFunction done,
             ScriptFunction progress) {
            self.SendDownload(std::move(uri), std::move(host), MethodOf(method), std::move(file),
                              DownloadCallbackFor(std::move(done)), ProgressCallbackFor(std::move(progress)));
          })
      .Method("DoDownloadTexture",
              [](HttpManager& self, std::string uri, std::optional<std::string> host, int method, ScriptFunction func) {
                self.DoDownloadTexture(std::move(uri), std::move(host), MethodOf(method),
                                       [func](std::shared_ptr<Texture> texture) { Report(func.Call(texture)); });
              });
}

}  // namespace Kestrel
