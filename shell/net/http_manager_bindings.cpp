#include "shell/net/http_manager_bindings.h"

#include <chrono>
#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "engine/http/http_settings.h"
#include "engine/lua/class_binder.h"
#include "engine/lua/script_function.h"
#include "engine/runtime/log.h"
#include "shell/net/http_manager.h"
#include "shell/net/texture.h"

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
using Callback = std::optional<ScriptFunction>;

// Calls a script callback if its state is still open: a request that ends
// after the script manager closed has nobody left to tell.
template <class... Args>
void CallIfAlive(const ScriptFunction& func, const Args&... args) {
  if (!func.IsAlive()) return;
  const auto called = func.Call(args...);
  if (!called) engine::Log::Write(engine::LogType::Error, called.error().message, called.error().traceback);
}

HttpManager::RequestCallback RequestCallbackFor(Callback func) {
  if (!func) return nullptr;
  return [func = std::move(*func)](const std::string& proto, const HttpRequestPtr& request) {
    CallIfAlive(func, proto, request);
  };
}

HttpManager::DownloadCallback DownloadCallbackFor(Callback func) {
  if (!func) return nullptr;
  return [func = std::move(*func)](const std::string& file, const HttpRequestPtr& request) {
    CallIfAlive(func, file, request);
  };
}

HttpManager::ProgressCallback ProgressCallbackFor(ScriptFunction func) {
  return [func = std::move(func)](const HttpRequestPtr& request, std::int64_t downloaded, std::int64_t total) {
    CallIfAlive(func, request, downloaded, total);
  };
}

HttpManager::TextureCallback TextureCallbackFor(Callback func) {
  if (!func) return nullptr;
  return [func = std::move(*func)](std::shared_ptr<Texture> texture) { CallIfAlive(func, texture); };
}

// A time-out in whole seconds from a script's number: fractions round up,
// so 0.5 gives 1 and never 0, which would mean no limit at all.
int WholeSeconds(const char* name, double seconds) {
  if (!(seconds >= 0) || seconds > std::numeric_limits<int>::max()) {
    throw std::invalid_argument(std::string(name) + ": " + std::to_string(seconds) +
                                " is not a time-out in seconds (0 or more)");
  }
  return static_cast<int>(std::ceil(seconds));
}

template <class T>
void PublishTimeout(ClassBinder<T>& binder, const char* name, int* seconds) {
  binder.StaticProperty(
      name, [seconds] { return *seconds; }, [name, seconds](double value) { *seconds = WholeSeconds(name, value); });
}

// The HTTP client's process-wide settings, as scripts see them.
struct HttpClientSettings {};

void BindHttpSettings(lua_State* L) {
  using engine::HttpSettings;
  ClassBinder<HttpClientSettings>(L, "Kestrel.HttpSettings")
      .StaticProperty(
          "ConnectTimeout",
          [] {
            return static_cast<int>(std::chrono::ceil<std::chrono::seconds>(HttpSettings::ConnectTimeout).count());
          },
          [](double value) {
            HttpSettings::ConnectTimeout = std::chrono::seconds(WholeSeconds("HttpSettings.ConnectTimeout", value));
          })
      .StaticProperty(
          "MaxConnectionsPerServer", [] { return HttpSettings::MaxConnectionsPerServer; },
          [](int count) {
            if (count < 1) {
              throw std::invalid_argument("HttpSettings.MaxConnectionsPerServer: " + std::to_string(count) +
                                          " is not a connection count (1 or more)");
            }
            HttpSettings::MaxConnectionsPerServer = count;
          })
      .StaticVariable("KeepAlive", &HttpSettings::KeepAlive)
      .StaticVariable("CookiesEnabled", &HttpSettings::CookiesEnabled)
      .StaticProperty(
          "DefaultProxy",
          []() -> std::optional<std::string> {
            if (!HttpSettings::DefaultProxy) return std::nullopt;
            return HttpSettings::DefaultProxy->address;
          },
          [](std::optional<std::string> address) {
            if (address && !address->empty()) {
              HttpSettings::DefaultProxy = HttpProxy{std::move(*address)};
            } else {
              HttpSettings::DefaultProxy.reset();
            }
          });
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
      .ReadOnly("tag", [](HttpRequest& self) { return self.Tag(); })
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
  BindHttpSettings(L);
  using Pairs = std::optional<HttpManager::StringPairs>;
  ClassBinder<HttpManager> manager(L, "Kestrel.HttpManager");
  PublishTimeout(manager, "GateTimeout", &HttpManager::GateTimeout);
  PublishTimeout(manager, "FetchAddressTimeout", &HttpManager::FetchAddressTimeout);
  PublishTimeout(manager, "TestAddressTimeout", &HttpManager::TestAddressTimeout);
  PublishTimeout(manager, "RequestTimeout", &HttpManager::RequestTimeout);
  PublishTimeout(manager, "DownloadTimeout", &HttpManager::DownloadTimeout);
  manager
      .Method(
          "SendRequest",
          [](HttpManager& self, std::string proto, std::string uri, int method, bool useProxy, Pairs fields,
             Pairs headers, Callback func) {
            self.SendRequest(std::move(proto), std::move(uri), MethodOf(method), useProxy, std::move(fields),
                             std::move(headers), RequestCallbackFor(std::move(func)));
          },
          [](HttpManager& self, std::string proto, std::string uri, int method, bool useProxy, Pairs fields,
             Pairs headers, Callback func, int priority) {
            self.SendRequest(std::move(proto), std::move(uri), MethodOf(method), useProxy, std::move(fields),
                             std::move(headers), RequestCallbackFor(std::move(func)), priority);
          })
      .Method(
          "SendDownload",
          [](HttpManager& self, std::string uri, std::string host, int method, std::string file, Callback done) {
            self.SendDownload(std::move(uri), std::move(host), MethodOf(method), std::move(file),
                              DownloadCallbackFor(std::move(done)));
          },
          [](HttpManager& self, std::string uri, std::string host, int method, std::string file, Callback done,
             Callback progress) {
            if (!progress) {
              self.SendDownload(std::move(uri), std::move(host), MethodOf(method), std::move(file),
                                DownloadCallbackFor(std::move(done)));
              return;
            }
            self.SendDownload(std::move(uri), std::move(host), MethodOf(method), std::move(file),
                              DownloadCallbackFor(std::move(done)), ProgressCallbackFor(std::move(*progress)));
          })
      .Method("DoDownloadTexture", [](HttpManager& self, std::string uri, std::optional<std::string> host, int method,
                                      Callback func) {
        self.DoDownloadTexture(std::move(uri), std::move(host), MethodOf(method), TextureCallbackFor(std::move(func)));
      });
}

}  // namespace Kestrel
