#include "engine/lua/class_binder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/lua/object_handles.h"
#include "engine/lua/script_function.h"
#include "engine/lua/script_state.h"
#include "engine/runtime/runtime.h"

namespace engine::lua {
namespace {

// Counts its live instances, so a test can prove that a Lua error skipped
// no destructor.
struct Counted {
  static inline int live = 0;
  Counted() { ++live; }
  Counted(const Counted&) { ++live; }
  ~Counted() { --live; }
};

class Account {
 public:
  static inline int live = 0;
  Account() : Account("anonymous", 0) {}
  Account(std::string owner, double balance) : owner_(std::move(owner)), balance_(balance) { ++live; }
  Account(const Account&) = delete;
  ~Account() { --live; }

  const std::string& Owner() const { return owner_; }
  double Balance() const { return balance_; }
  void Deposit(double amount) { balance_ += amount; }
  void DepositText(const std::string& amount) { balance_ += std::stod(amount); }
  std::string Describe(int digits) const { return owner_ + ":" + std::to_string(digits); }
  void Fail(const std::string& why) {
    Counted alive;
    throw std::runtime_error("account refused: " + why);
  }

  std::string note;

 private:
  std::string owner_;
  double balance_;
};

struct Settings {
  static inline bool debug = false;
  static inline std::string name = "kestrel";
};

enum class Color { Red = 1, Green = 2 };

class ClassBinderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Counted::live = 0;
    Account::live = 0;
    lua_State* L = state.L();
    ClassBinder<Account>(L, "Kestrel.Account")
        .Constructor<>()
        .Constructor<std::string, double>()
        .Method("Deposit", &Account::Deposit, &Account::DepositText)
        .Method("Describe", &Account::Describe, [](Account& self) { return self.Owner(); })
        .Method("Fail", &Account::Fail)
        .ReadOnly("Owner", &Account::Owner)
        .Property("Balance", &Account::Balance,
                  [](Account& self, double value) { self.Deposit(value - self.Balance()); })
        .Property("note", &Account::note)
        .Function("Make", [](std::string owner) { return std::make_shared<Account>(std::move(owner), 10); })
        .Function("Takes", [](Account& account, const Counted&) { return account.Balance(); });
    ClassBinder<Settings>(L, "Settings")
        .StaticVariable("debug", &Settings::debug)
        .StaticReadOnly("name", [] { return Settings::name; })
        .Function("Echo", [](std::optional<std::string> text) { return text.value_or("none"); })
        .Function(
            "Sum", [](int a, int b) { return a + b; }, [](int a, int b, int c) { return a + b + c; });
    BindEnumeration(L, "Settings.Color", {{"Red", 1}, {"Green", 2}});
  }

  // Runs `code` and returns the error message, or "" when it ran.
  std::string Run(const std::string& code) {
    auto result = state.DoString(code, "=test");
    return result ? std::string() : result.error().message;
  }

  ScriptState state;
};

TEST_F(ClassBinderTest, FrameworkClassesLiveUnderTheModuleTableOthersAsGlobals) {
  EXPECT_EQ(Run("assert(type(Kestrel.Account) == 'table') assert(Account == nil) assert(type(Settings) == 'table')"),
            "");
  EXPECT_EQ(Run("assert(Settings.Color.Red == 1 and Settings.Color.Green == 2)"), "");
}

TEST_F(ClassBinderTest, ConstructorsPropertiesAndMethods) {
  EXPECT_EQ(Run(R"(
    local a = Kestrel.Account.new('ann', 5)
    assert(a.Owner == 'ann' and a.Balance == 5)
    a:Deposit(2)
    a:Deposit('3')
    assert(a.Balance == 10, a.Balance)
    a.Balance = 40
    assert(a.Balance == 40)
    a.note = 'vip'
    assert(a.note == 'vip')
    assert(a:Describe(3) == 'ann:3' and a:Describe() == 'ann')
    local b = Kestrel.Account.new()
    assert(b.Owner == 'anonymous')
    assert(Kestrel.Account.Make('cy').Balance == 10)
    assert(tostring(a):find('^Kestrel.Account: '))
  )"),
            "");
}

TEST_F(ClassBinderTest, StaticPropertiesReadAndWriteTheSetting) {
  EXPECT_EQ(Run("assert(Settings.debug == false) Settings.debug = true"), "");
  EXPECT_TRUE(Settings::debug);
  Settings::debug = false;
  EXPECT_EQ(Run("assert(Settings.debug == false) assert(Settings.name == 'kestrel')"), "");
  EXPECT_EQ(Run("Settings.Helper = function() return 1 end assert(Settings.Helper() == 1)"), "");
}

TEST_F(ClassBinderTest, OverloadsAreChosenByCountAndTypes) {
  EXPECT_EQ(Run("assert(Settings.Sum(1, 2) == 3 and Settings.Sum(1, 2, 3) == 6)"), "");
  EXPECT_EQ(Run("assert(Settings.Echo() == 'none' and Settings.Echo('x') == 'x')"), "");
}

TEST_F(ClassBinderTest, MisuseBecomesAScriptErrorNamingTheMember) {
  struct Case {
    const char* code;
    const char* message;
  };
  const Case cases[] = {
      {"Kestrel.Account.new('a', 1):Deposit(true)",
       "test:1: bad arguments to 'Kestrel.Account:Deposit' (got (boolean), expected (number) or (string))"},
      {"Kestrel.Account.new('a', 1).Deposit(5)",
       "test:1: calling 'Kestrel.Account:Deposit' on bad self (Kestrel.Account expected, got number)"},
      {"Kestrel.Account.Make()", "test:1: bad argument #1 to 'Kestrel.Account.Make' (string expected, got no value)"},
      {"Kestrel.Account.Make('a', 'b')", "test:1: too many arguments to 'Kestrel.Account.Make' (1 expected, got 2)"},
      {"Kestrel.Account.new('a', 1).Owner = 'b'", "test:1: property 'Owner' of Kestrel.Account is read-only"},
      {"Kestrel.Account.new('a', 1).Missing = 1", "test:1: Kestrel.Account has no property 'Missing'"},
      {"Settings.name = 'x'", "test:1: property 'name' of Settings is read-only"},
      {"Settings.Color.Red = 3", "test:1: enumeration Settings.Color is read-only (assigning 'Red')"},
      {"Kestrel.Account.new('a', 1):Fail('closed')", "test:1: Kestrel.Account:Fail: account refused: closed"},
  };
  for (const Case& c : cases) EXPECT_EQ(Run(c.code), c.message) << c.code;
}

TEST_F(ClassBinderTest, NoCxxObjectLeaksAcrossALuaError) {
  // Conversions that build C++ values (strings, the Counted argument held by
  // reference) and a method that throws with a live local: after each error
  // every one of them has been destroyed.
  ClassBinder<Counted>(state.L(), "Counted").Constructor<>();
  const int errors = 50;
  ASSERT_EQ(Run(R"(
    local failures = 0
    local account = Kestrel.Account.new('leak', 1)
    local counted = Counted.new()
    for i = 1, )" +
                std::to_string(errors) +
                R"( do
      if not pcall(account.Fail, account, string.rep('x', 100)) then failures = failures + 1 end
      if not pcall(Kestrel.Account.Takes, account, nil) then failures = failures + 1 end
      if not pcall(Kestrel.Account.Takes, account, counted, 'extra') then failures = failures + 1 end
    end
    assert(failures == 3 * )" +
                std::to_string(errors) + R"(, failures)
    assert(Kestrel.Account.Takes(account, counted) == 1)
  )"),
            "");
  EXPECT_EQ(Counted::live, 1);  // the one the script still holds
  EXPECT_EQ(Account::live, 1);
  state.Close();
  EXPECT_EQ(Counted::live, 0);
  EXPECT_EQ(Account::live, 0);
}

TEST_F(ClassBinderTest, ObjectsSharedWithCxxOutliveTheScriptsHandle) {
  auto shared = std::make_shared<Account>("kept", 7);
  ASSERT_TRUE(state.DoString("function Keep(a) Held = a return a.Balance end"));
  auto result = state.GetFunction("Keep")->Call(shared);
  ASSERT_TRUE(result);
  EXPECT_DOUBLE_EQ(std::any_cast<double>(result->at(0)), 7);
  EXPECT_EQ(shared.use_count(), 2);
  ASSERT_EQ(Run("Held = nil collectgarbage()"), "");
  EXPECT_EQ(shared.use_count(), 1);
}

TEST_F(ClassBinderTest, EqualityComparesTheObjectsNotTheHandles) {
  auto shared = std::make_shared<Account>("same", 1);
  ASSERT_TRUE(state.DoString("function Same(a, b) return a == b, rawequal(a, b) end"));
  auto result = state.GetFunction("Same")->Call(shared, shared);
  ASSERT_TRUE(result);
  EXPECT_TRUE(std::any_cast<bool>(result->at(0)));
  EXPECT_FALSE(std::any_cast<bool>(result->at(1)));
}

TEST_F(ClassBinderTest, IntegerArgumentsOutsideTheirTypeAreRefusedNamingTheRange) {
  ClassBinder<Counted>(state.L(), "Integers")
      .Function("Int8", [](std::int8_t v) { return static_cast<double>(v); })
      .Function("UInt8", [](std::uint8_t v) { return static_cast<double>(v); })
      .Function("Int16", [](std::int16_t v) { return static_cast<double>(v); })
      .Function("UInt16", [](std::uint16_t v) { return static_cast<double>(v); })
      .Function("Int32", [](std::int32_t v) { return static_cast<double>(v); })
      .Function("UInt32", [](std::uint32_t v) { return static_cast<double>(v); })
      .Function("Int64", [](std::int64_t v) { return static_cast<double>(v); })
      .Function("UInt64", [](std::uint64_t v) { return static_cast<double>(v); })
      .Function("Colour", [](Color v) { return static_cast<int>(v); });
  struct Case {
    const char* call;
    const char* outcome;  // the value given back, or the message after "test:1: "
  };
  const Case cases[] = {
      {"Int8(-128)", "-128"},
      {"Int8(127.9)", "127"},
      {"Int8(128)", "bad argument #1 to 'Integers.Int8' (number from -128 to 127 expected, got 128)"},
      {"Int8(-129)", "bad argument #1 to 'Integers.Int8' (number from -128 to 127 expected, got -129)"},
      {"UInt8(255)", "255"},
      {"UInt8(-0.5)", "0"},
      {"UInt8(-1)", "bad argument #1 to 'Integers.UInt8' (number from 0 to 255 expected, got -1)"},
      {"UInt16(70000)", "bad argument #1 to 'Integers.UInt16' (number from 0 to 65535 expected, got 70000)"},
      {"Int16(-32768)", "-32768"},
      {"Int16(40000)", "bad argument #1 to 'Integers.Int16' (number from -32768 to 32767 expected, got 40000)"},
      {"Int32(2^31 - 1)", "2147483647"},
      {"Int32(2^31)",
       "bad argument #1 to 'Integers.Int32' (number from -2147483648 to 2147483647 expected, got 2147483648)"},
      {"UInt32(2^32)", "bad argument #1 to 'Integers.UInt32' (number from 0 to 4294967295 expected, got 4294967296)"},
      {"Int64(-2^63)", "-9.2233720368548e+18"},
      // 2^63 is the double nearest the largest 64-bit integer: it must not
      // pass as that integer and wrap to a negative one.
      {"Int64(2^63)",
       "bad argument #1 to 'Integers.Int64' (number from -9223372036854775808 to 9223372036854775807 expected, got "
       "9.2233720368548e+18)"},
      {"UInt64(2^64)",
       "bad argument #1 to 'Integers.UInt64' (number from 0 to 18446744073709551615 expected, got "
       "1.844674407371e+19)"},
      {"Int32(0/0)", "bad argument #1 to 'Integers.Int32' (number from -2147483648 to 2147483647 expected, got nan)"},
      {"Int32(math.huge)",
       "bad argument #1 to 'Integers.Int32' (number from -2147483648 to 2147483647 expected, got inf)"},
      {"Int32('7')",
       "bad argument #1 to 'Integers.Int32' (number from -2147483648 to 2147483647 expected, got string)"},
      {"Colour(2)", "2"},
      {"Colour(2^40)",
       "bad argument #1 to 'Integers.Colour' (number from -2147483648 to 2147483647 expected, got 1099511627776)"},
  };
  for (const Case& c : cases) {
    const std::string code = std::string("Result = tostring(Integers.") + c.call + ")";
    const std::string error = Run(code);
    if (error.empty()) {
      lua_getglobal(state.L(), "Result");
      EXPECT_EQ(lua_tostring(state.L(), -1), std::string(c.outcome)) << c.call;
      lua_pop(state.L(), 1);
    } else {
      EXPECT_EQ(error, std::string("test:1: ") + c.outcome) << c.call;
    }
  }
}

TEST_F(ClassBinderTest, AnExceptionNamesItsMemberOnce) {
  ClassBinder<Settings>(state.L(), "Settings")
      .Function("Peer", [] { throw std::runtime_error("Util.Peer: 'Tip' has no parent"); })
      .Function("md5file", [] { throw std::runtime_error("md5file() fail, error:gone"); })
      .Function("Other", [] { throw std::runtime_error("nothing to read"); });
  EXPECT_EQ(Run("Settings.Peer()"), "test:1: Util.Peer: 'Tip' has no parent");
  EXPECT_EQ(Run("Settings.md5file()"), "test:1: md5file() fail, error:gone");
  EXPECT_EQ(Run("Settings.Other()"), "test:1: Settings.Other: nothing to read");
  EXPECT_EQ(Run("local ok, message = pcall(Settings.md5file) assert(message == 'md5file() fail, error:gone', message)"),
            "");
}

TEST_F(ClassBinderTest, TheCatalogueListsWhatWasPublishedAsScriptsCallIt) {
  ClassBinder<Settings>(state.L(), "Settings")
      .RawFunction("Raw", [](lua_State*) { return 0; }, {{"string", "..."}, "..."})
      .CallbackType("OnDone");
  const auto classes = DescribeClasses(state.L());
  auto find = [&](std::string_view name) -> const ClassDescription* {
    for (const auto& described : classes) {
      if (described.scriptName == name) return &described;
    }
    return nullptr;
  };
  const ClassDescription* account = find("Kestrel.Account");
  const ClassDescription* settings = find("Settings");
  const ClassDescription* color = find("Settings.Color");
  ASSERT_TRUE(account && settings && color);
  EXPECT_FALSE(account->isEnumeration);
  EXPECT_TRUE(color->isEnumeration);

  // Each member: its kind, and its overloads or its property type.
  struct Case {
    const ClassDescription* owner;
    const char* name;
    MemberKind kind;
    std::string shape;
  };
  const Case cases[] = {
      {account, "new", MemberKind::Constructor, "() -> Kestrel.Account | (string, number) -> Kestrel.Account"},
      {account, "Deposit", MemberKind::Method, "(number) | (string)"},
      {account, "Describe", MemberKind::Method, "(number from -2147483648 to 2147483647) -> string | () -> string"},
      {account, "Takes", MemberKind::Function, "(Kestrel.Account, object) -> number"},  // Counted is not published
      {account, "Owner", MemberKind::Property, "r string"},
      {account, "Balance", MemberKind::Property, "rw number"},
      {settings, "debug", MemberKind::Property, "static rw boolean"},
      {settings, "name", MemberKind::Property, "static r string"},
      {settings, "Echo", MemberKind::Function, "(string or nil) -> string"},
      {settings, "Raw", MemberKind::Function, "(string, ...) -> ..."},
      {settings, "OnDone", MemberKind::Constructor, "(function) -> function"},
      {color, "Green", MemberKind::Value, "static r 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.owner->scriptName + "." + c.name);
    const MemberDescription* member = c.owner->Find(c.name);
    ASSERT_NE(member, nullptr);
    EXPECT_EQ(member->kind, c.kind);
    std::string shape;
    if (member->overloads.empty()) {
      shape = std::string(member->isStatic ? "static " : "") + (member->writable ? "rw " : "r ") + member->type;
    }
    for (const Signature& overload : member->overloads) shape += (shape.empty() ? "" : " | ") + SignatureText(overload);
    EXPECT_EQ(shape, c.shape);
  }
  // In the order published; a member published twice keeps its place.
  std::vector<std::string> names;
  for (const auto& member : settings->members) names.push_back(member.name);
  EXPECT_EQ(names, (std::vector<std::string>{"debug", "name", "Echo", "Sum", "Raw", "OnDone"}));
}

TEST_F(ClassBinderTest, ReopeningAClassAddsMembers) {
  ClassBinder<Account>(state.L(), "Kestrel.Account").Function("Extra", [] { return 42; });
  EXPECT_EQ(Run("assert(Kestrel.Account.Extra() == 42) assert(Kestrel.Account.new('x', 1).Owner == 'x')"), "");
}

// Components of published classes found on a scene object by class: by the
// class table, the whole script name or its last part; a derived kind that
// is not published itself comes back as the class asked for.
TEST_F(ClassBinderTest, SceneObjectsGiveTheirComponentsByClass) {
  struct Wallet : engine::Component {
    int coins = 3;
  };
  struct GoldWallet : Wallet {};
  struct Badge : engine::Component {};
  struct ClubBadge : engine::Component {};
  engine::Runtime runtime;
  BindEngineTypes(state.L());
  ClassBinder<Wallet>(state.L(), "Kestrel.Wallet").ReadOnly("coins", [](Wallet& self) { return self.coins; });
  ClassBinder<Badge>(state.L(), "Shop.Badge");
  ClassBinder<ClubBadge>(state.L(), "Club.Badge");
  engine::ObjectRef player = runtime.CreateObject("Player");
  player->AddComponent<Badge>();
  player->AddComponent<GoldWallet>()->coins = 7;
  Converter<engine::ObjectRef>::Push(state.L(), player);
  lua_setglobal(state.L(), "player");

  struct Case {
    const char* lookup;
    const char* outcome;  // "" when it runs
  };
  const Case cases[] = {
      {"assert(player:GetComponent(Kestrel.Wallet).coins == 7)", ""},
      {"assert(player:GetComponent('Kestrel.Wallet').coins == 7)", ""},
      {"assert(player:GetComponent('Wallet').coins == 7)", ""},
      {"assert(player:GetComponent('Shop.Badge') ~= nil)", ""},
      {"assert(player:GetComponent(Club.Badge) == nil)", ""},  // published, not on the object
      {"player:GetComponent(Kestrel.Account)", "no published component class: the table given"},  // no component
      {"player:GetComponent('Badge')",
       "no published component class: 'Badge' (several classes end so: give the whole name)"},
      {"player:GetComponent('Purse')", "no published component class: 'Purse'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lookup);
    const std::string error = Run(c.lookup);
    if (std::string(c.outcome).empty()) {
      EXPECT_EQ(error, "");
    } else {
      EXPECT_NE(error.find(c.outcome), std::string::npos) << error;
    }
  }
  runtime.DestroyNow(player);
  EXPECT_NE(Run("player:GetComponent('Kestrel.Wallet')").find("destroyed"), std::string::npos);
}

}  // namespace
}  // namespace engine::lua
