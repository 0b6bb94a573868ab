// The script API as the shell and kestrel-lua bind it, checked against the
// classes the game scripts are written against: every class, and in each
// every member by name and kind. The listing walked is the binder's own
// (`ScriptBinder::Describe`), the one the API reference is made from.

#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "apps/host/manager_bindings.h"
#include "engine/lua/class_catalogue.h"
#include "engine/runtime/log.h"
#include "shell/core/core_state_scope.h"
#include "shell/script/script_binder.h"
#include "shell/script/script_host_state_scope.h"

namespace engine::lua {
// Checks a hand-kept table of promised classes against the listing the binder gives, once for each
// host. Each test binds the managers for its host first and then takes the listing. ProblemsOf
// splits a table entry into groups, ExpectationOf turns each kind word into the flags to compare,
// and Describe words what was found instead; the first test joins all the problems into one
// report. The second test looks closer at a few members, comparing signatures, a property type and
// an enumeration value. The PrintTo functions give GoogleTest readable text for failure messages.
void PrintTo(const Signature& signature, std::ostream* out) {
  *out << SignatureText(signature);
}
}  // namespace engine::lua

namespace Kestrel::app {
// GoogleTest finds this through argument-dependent lookup, so it has to stay in the namespace of
// Host. In the anonymous namespace below it would not be found.
void PrintTo(Host host, std::ostream* out) {
  *out << (host == Host::Shell ? "Shell" : "ScriptTool");
}
}  // namespace Kestrel::app

namespace {

using engine::lua::ClassDescription;
using engine::lua::MemberDescription;
using engine::lua::MemberKind;

// A class scripts are promised, its members in groups "kind: names", the
// groups separated by ";". Kinds: "method" (object:Name()), "function"
// (Class.Name()), "new" (a constructor Class.new, no names), "constructor"
// (Class.Name(func) makes a callback value), "rw" and "r" (object.Name,
// writable or read-only), "static rw" and "static r" (Class.Name), "value"
// (a number of an enumeration).
struct PromisedClass {
  const char* scriptName;
  // The kind word ends at the colon and the names after it are separated by spaces. "new; static
  // r: DataPath IsWifi" therefore promises three members: new, DataPath and IsWifi.
  const char* members;
};

// The check runs one way: a promised member that is gone or has changed kind fails, while a
// published member not listed here goes unnoticed. Adjacent literals are joined without a gap, so
// a line that breaks off inside a group must keep its trailing space; otherwise "Action " and
// "VoidDelegate" would become one name.
const PromisedClass kPromised[] = {
    {"Kestrel.LuaManager", "method: InitStart DoFile CallFunction GetLuaFunction LuaGC Close"},
    {"Kestrel.LuaHelper",
     "function: GetType GetPanelManager GetResManager GetNetManager GetSoundManager GetHttpManager Action "
     "VoidDelegate OnCallLuaFunc OnJsonCallFunc"},
    {"Kestrel.Util",
     "new; function: Int Float Long Random Uid GetTime Child Peer md5 md5file sizefile ClearChild ClearMemory "
     "AppContentPath AddClick Log LogWarning LogError AddComponent LoadTemplate CallMethod GetMethod "
     "CheckEnvironment; static r: DataPath NetAvailable IsWifi"},
    {"Kestrel.AppConst",
     "new; static rw: DebugMode UpdateMode EnableLog FILE_LIST_NAME UserId SocketPort SocketAddress; "
     "static r: AppName LuaTempDir ExtName AppPrefix WebUrl FrameworkRoot"},
    {"Kestrel.LuaBehaviour",
     "method: OnInit LoadAsset AddClick AddPress RemoveClick RemovePress ClearClick ClearPress"},
    {"Kestrel.PanelManager", "method: CreatePanel CreatePanelAsync"},
    {"Kestrel.ResourceManager",
     "method: initialize LoadBundle LoadAsset LoadAssetAsync LoadSprite LoadSound UnloadBundle "
     "LoadSpriteFromResource PreloadBundle"},
    {"Kestrel.GameManager",
     "method: FinishResourceUpdate OnUpdateQueryResult ReFetchResourceAddress OnLaunchResourceInited Update "
     "OnExitGame ChangeAppIcon CaptureAndSaveToAlbum IsIOSSystemVersionBiggerThan DisplayReviewController "
     "GetFullCaptureFileName ShareContentWithOnlineImage ShareContentWithLocalImage"},
    {"Kestrel.HttpManager",
     "method: SendRequest SendDownload DoDownloadTexture; "
     "static rw: GateTimeout FetchAddressTimeout TestAddressTimeout RequestTimeout DownloadTimeout"},
    {"Kestrel.NetworkManager", "method: OnInit Unload CallMethod AddEvent SendConnect SendMessage"},
    {"Kestrel.ByteBuffer",
     "new; method: Close WriteByte WriteInt WriteShort WriteLong WriteFloat WriteDouble WriteString WriteBytes "
     "WriteBuffer ReadByte ReadInt ReadShort ReadLong ReadFloat ReadDouble ReadString ReadBytes ReadBuffer ToBytes "
     "Flush"},
    {"Kestrel.SoundManager", "method: LoadAudioClip CanPlayBackSound PlayBacksound CanPlaySoundEffect Play"},
    {"Kestrel.TimerManager",
     "method: StartTimer StopTimer AddTimerEvent RemoveTimerEvent StopTimerEvent ResumeTimerEvent; rw: Interval"},
    {"Kestrel.ThreadManager", "method: AddEvent"},
    {"Kestrel.WrapGrid", "method: InitGrid"},
    {"Global",
     "function: OpenURL IsGreaterEqualThanVersion IsGreaterThanVersion IsLessEqualThanVersion IsLessThanVersion "
     "CurrentBigVersion GetBigVersion GetProxyOfHost GetProxy GetHintMessage GetHttpHintMessage GetServerCache "
     "SetServerCache CleanServerCache ResetAddress CanUseProxy SetServerAddress GateUrlOf ResourceUrlOf GameUrlOf "
     "SetGameProxy IsIPAddress HasNextAddressSource PeekNextAddressSource NeedCheckAddress GetCheckUrl; "
     "static rw: modifyFit PackageUpdateLink PackageUpdateHint PackageButtonDesc EnablePackageUpdateHint SvnVersion "
     "ServerStatus MinServerVersion MaxServerVersion CheckServerVersion BD SpecialSwitch MaintainDesc ExtraData "
     "UseProxy HintMessageCN_Hans GateHost GatePort ProductMode GameHost GamePort ResourceHost ResourcePostfix "
     "GateAddressSource GateAddress GameAddressSource GameAddress ResourceAddressSource ResourceAddress fitWidth "
     "fitHeight; static r: deviceIdentifier SupportHttps httpPrefix currentPlatform gameProxy GameUrl"},
    {"Global.ServerType", "value: Unknown Gate Game Resource"},
    {"AppConfig",
     "new; static rw: ChannelID ChannelVersion MajorVersion MinorVersion ServerName PlatformID ProxyAddress "
     "ShareImageName"},
    {"DataDecode",
     "function: EncryptWithKey DecryptWithKey DecryptLuaBuffer EncryptLuaProto DecryptLuaProto EncryptDNS DecryptDNS "
     "CompressStringUseGZip CompressBufferUseGZip UncompressStringUseGZip UncompressBufferUseGZip"},
    {"Thirdparty",
     "new; function: LoginGame AuthLostLoginForTencentSelected LoginSuccessHintForTencentSelected LogoutGame "
     "ReportRestart ReportAccountLogin ShowLoginNotice ExitGame UploadUserInfo UseThirdPartyAccount "
     "UseThirdpartyAccountAndLoginAfterUpdate CheckLoginDataInLogoPage HasLoginData SetLoginData SetLoginExtraData "
     "IsLogined ResetData GetIpAddress CheckRealNameStuff ReportEvent ReportCustomEvent; "
     "static rw: PlayerId PlayerDataToCheck PlayerExtraInfo PlayerAdultState TencentSelectedWakeUpPlatform; "
     "static r: EntryG EntryL EntryP"},
    {"NotificationScheduler", "function: RegisterNotification ScheduleNotification CleanNotification"},
    {"AttributionManager", "function: TrackRichEvent; static rw: Instance"},
    {"GameLogger", "static rw: EnableStreamWriter"},
    {"WrapVerticalGrid",
     "method: SortBasedOnScrollMovement WrapContent ForceUpdateItems; constructor: OnUpdateItem; "
     "rw: CellWidth CellHeight ColumnLimit NeedRow MaxRow onUpdateItem; r: ScrollViewSize NeedCellCount IsFull"},
    {"InverseSlicedSprite", "method: OnFill; r: FillWidth FillHeight"},
    {"PositionAdapter",
     "method: SetHorizontalConstraint SetVerticalConstraint RefreshPosition; function: RefreshAllPositions; "
     "rw: HorizontalConstraint HorizontalDistance VerticalConstraint VerticalDistance RootCamera; "
     "static rw: left right bottom top"},
    {"ScreenAdapter", "new; function: GetSafeArea"},
    {"ResultEffect",
     "constructor: OnUpdateGold OnAnimationEnd; rw: ChefIndex FoodIndex onUpdateLevelGold onUpdateFinalGold "
     "onAnimationEnd"},
    {"ScalableDialogItem", "method: SetText; rw: BG Text Arrow MaxWidth MinWidth SizeGap"},
    {"Base", ""},
    {"Manager", ""},
};

// What a member must be, from a group's kind word.
struct Expectation {
  MemberKind kind;
  // Both flags are compared for every kind, not only for properties. Functions and constructors
  // are therefore expected to be listed with isStatic false, although scripts reach them through
  // the class.
  bool isStatic = false;
  bool writable = false;
};

// Matches the whole kind word exactly, so "static rw" becomes a property with both flags set and
// "rw" one with only writable set. An enumeration value counts as static and read-only.
Expectation ExpectationOf(std::string_view kind) {
  if (kind == "method") return {MemberKind::Method};
  if (kind == "function") return {MemberKind::Function};
  if (kind == "new" || kind == "constructor") return {MemberKind::Constructor};
  if (kind == "rw") return {MemberKind::Property, false, true};
  if (kind == "r") return {MemberKind::Property, false, false};
  if (kind == "static rw") return {MemberKind::Property, true, true};
  if (kind == "static r") return {MemberKind::Property, true, false};
  if (kind == "value") return {MemberKind::Value, true, false};
  // ADD_FAILURE marks the test as failed but lets it go on, so a mistyped kind word is reported
  // and a result must still be returned. The fatal ASSERT macros cannot be used in a function that
  // returns a value.
  ADD_FAILURE() << "unknown kind '" << kind << "' in the table of promised classes";
  return {MemberKind::Function};
}

// Gives the words for the "is a ..." part of a problem line. Only properties show their flags, so
// a writable static one starts with "static rw " before the name of its kind.
std::string Describe(const MemberDescription& member) {
  std::string text(engine::lua::MemberKindName(member.kind));
  if (member.kind == MemberKind::Property) {
    text = std::string(member.isStatic ? "static " : "") + (member.writable ? "rw " : "r ") + text;
  }
  return text;
}

// Every problem of one promised class against the listing, one line each.
std::vector<std::string> ProblemsOf(const PromisedClass& promised, const std::vector<ClassDescription>& listing) {
  // Problems are collected rather than stopping at the first, so one run shows everything that
  // differs in the class.
  std::vector<std::string> problems;
  const ClassDescription* published = nullptr;
  for (const ClassDescription& candidate : listing) {
    // The pointer leads into `listing`, which the caller keeps alive. The loop does not stop at a
    // match, so if a name occurred twice the last entry would be the one checked.
    if (candidate.scriptName == promised.scriptName) published = &candidate;
  }
  // An unpublished class gives a single line instead of one for each of its members.
  if (published == nullptr) return {std::string(promised.scriptName) + " is not published"};

  std::stringstream groups(promised.members);
  std::string group;
  // Splitting "new; function: Int Float" gives "new" and " function: Int Float"; the space after
  // the semicolon stays with the second group.
  while (std::getline(groups, group, ';')) {
    const auto start = group.find_first_not_of(' ');
    if (start == std::string::npos) continue;
    // Without dropping the leading spaces the kind word would be " function", which ExpectationOf
    // does not know. A group of nothing but spaces has already been skipped.
    group = group.substr(start);
    const auto colon = group.find(':');
    // When there is no colon, find gives npos and substr takes the whole group, so a bare "new" is
    // its own kind word.
    const std::string kindWord = group.substr(0, colon);
    const Expectation expected = ExpectationOf(kindWord);
    std::vector<std::string> names;
    if (colon == std::string::npos) {
      // A group without a colon has no names to read, so it stands for the one member called
      // "new".
      names.push_back("new");
    } else {
      std::stringstream words(group.substr(colon + 1));
      for (std::string name; words >> name;) names.push_back(name);
    }
    for (const std::string& name : names) {
      const std::string where = std::string(promised.scriptName) + "." + name;
      const MemberDescription* member = published->Find(name);
      if (member == nullptr) {
        // Find gives null for an unknown name, so this test must come before the comparisons that
        // read the member.
        problems.push_back(where + " is missing (" + kindWord + ")");
      } else if (member->kind != expected.kind || member->isStatic != expected.isStatic ||
                 member->writable != expected.writable) {
        // A property promised as "rw" but published read-only is reported here, with the published
        // kind first and the promised one after "not".
        problems.push_back(where + " is a " + Describe(*member) + ", not " + kindWord);
      }
    }
  }
  // Compares in both directions: an enumeration whose entry does not begin with a "value" group is
  // a problem, and so is an ordinary class whose entry does. The "value" group must therefore come
  // first in its entry.
  if (published->isEnumeration != (std::string_view(promised.members).starts_with("value"))) {
    problems.push_back(std::string(promised.scriptName) + (published->isEnumeration ? " is" : " is not") +
                       " an enumeration");
  }
  return problems;
}

class ScriptApi : public ::testing::TestWithParam<Kestrel::app::Host> {
 protected:
  // GoogleTest builds a new fixture for each test and each host, so these three scopes surround
  // every run separately. They are constructed in the order written and destroyed in reverse,
  // which makes their order part of the setup.
  engine::LogStateScope log;
  Kestrel::CoreStateScope core;
  Kestrel::ScriptHostStateScope scriptHost;
};

TEST_P(ScriptApi, EveryPromisedClassPublishesEveryMemberWithItsKind) {
  // The host's managers are bound before Describe is called, so that the listing is taken from the
  // binder as this host leaves it.
  Kestrel::app::BindManagers(GetParam());
  const auto listing = Kestrel::ScriptBinder::Describe();
  std::vector<std::string> problems;
  for (const PromisedClass& promised : kPromised) {
    for (std::string& problem : ProblemsOf(promised, listing)) problems.push_back(std::move(problem));
  }
  // A single assertion carries the joined report, so every problem of every class appears in one
  // failure message.
  std::string report;
  for (const std::string& problem : problems) report += problem + "\n";
  EXPECT_TRUE(problems.empty()) << problems.size() << " problems:\n" << report;
}

// The table covers only names and kinds. This test samples the rest of a description: the argument
// and result types of the overloads, the type of a property and the number of an enumeration
// value.
TEST_P(ScriptApi, TheListingNamesTheKindsTheBinderChecks) {
  Kestrel::app::BindManagers(GetParam());
  const auto listing = Kestrel::ScriptBinder::Describe();
  // Returns a pointer into `listing`, which lives until the end of the test, or null when the
  // class or the member is not there. Each use below asserts that it is not null before reading
  // through it, so a missing member ends the test instead of crashing it.
  auto member = [&](std::string_view scriptName, std::string_view name) -> const MemberDescription* {
    for (const ClassDescription& described : listing) {
      if (described.scriptName == scriptName) return described.Find(name);
    }
    return nullptr;
  };
  using Signature = engine::lua::Signature;
  const MemberDescription* writeShort = member("Kestrel.ByteBuffer", "WriteShort");
  ASSERT_NE(writeShort, nullptr);
  // The first braces hold the argument types and the string after them the result. The accepted
  // range is part of the type text, here the 65536 values that fit an unsigned 16-bit number.
  EXPECT_EQ(writeShort->overloads, (std::vector<Signature>{{{"number from 0 to 65535"}, ""}}));
  const MemberDescription* peer = member("Kestrel.Util", "Peer");
  ASSERT_NE(peer, nullptr);
  EXPECT_EQ(peer->overloads, (std::vector<Signature>{{{"SceneObject", "string"}, "SceneObject"}}));
  const MemberDescription* callMethod = member("Kestrel.Util", "CallMethod");
  ASSERT_NE(callMethod, nullptr);
  // Two strings are required, and "..." marks a variable number of arguments and, in the second
  // place, of results.
  EXPECT_EQ(callMethod->overloads, (std::vector<Signature>{{{"string", "string", "..."}, "..."}}));
  const MemberDescription* unload = member("Kestrel.ResourceManager", "UnloadBundle");
  ASSERT_NE(unload, nullptr);
  // Only the number of overloads is fixed here, so their signatures may change without failing
  // this line.
  EXPECT_EQ(unload->overloads.size(), 2u);
  const MemberDescription* dataPath = member("Kestrel.Util", "DataPath");
  ASSERT_NE(dataPath, nullptr);
  EXPECT_EQ(dataPath->type, "string");
  const MemberDescription* gate = member("Global.ServerType", "Gate");
  ASSERT_NE(gate, nullptr);
  // For an enumeration value the type field holds its number as text. Gate is 0 although the table
  // names it second, so the order of names there says nothing about the numbers.
  EXPECT_EQ(gate->type, "0");
}

// Runs both tests once for each host, four runs in all. A new host has to be added to this list to
// be covered.
INSTANTIATE_TEST_SUITE_P(BothHosts, ScriptApi,
                         ::testing::Values(Kestrel::app::Host::Shell, Kestrel::app::Host::ScriptTool),
                         [](const auto& info) {
                           // The name ends the test's full name, as in
                           // BothHosts/ScriptApi.TheListingNamesTheKindsTheBinderChecks/Shell.
                           // GoogleTest requires these suffixes to be unique and made of letters,
                           // digits and underscores, so a third host would need a word of its own.
                           return info.param == Kestrel::app::Host::Shell ? "Shell" : "ScriptTool";
                         });

}  // namespace
