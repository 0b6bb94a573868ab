---@meta
-- Written by `kestrel-lua --api docs` from what the shell publishes to scripts: annotations for a Lua
-- language server. Do not edit; a test fails when this file differs from what the build writes.
Game = Game or {}
Kestrel = Kestrel or {}
Network = Network or {}

---@class AppConfig
---@field ChannelID number
---@field ChannelVersion number
---@field MajorVersion number
---@field MinorVersion number
---@field ServerName string
---@field PlatformID number
---@field ProxyAddress string
---@field ShareImageName string
AppConfig = {}
---@return AppConfig
function AppConfig.new() end

---@class AsyncOperation
---@field isDone boolean read only
---@field progress number read only
AsyncOperation = {}

---@class AtlasSprite
---@field width number
---@field height number
---@field depth number
---@field alpha number
---@field sceneObject SceneObject read only
---@field spriteName string
---@field fillAmount number
---@field drawType integer
AtlasSprite = {}
---@param arg1 SceneObject
---@return AtlasSprite
function AtlasSprite.Get(arg1) end
---@param arg1 number
---@param arg2 number
---@param arg3 number
---@param arg4? number?
function AtlasSprite:SetColour(arg1, arg2, arg3, arg4) end
function AtlasSprite:MarkAsChanged() end
function AtlasSprite:MakePixelPerfect() end

---@class AttributionManager
---@field Instance AttributionManager
AttributionManager = {}
---@param arg1 string
---@param arg2? any?
function AttributionManager.TrackRichEvent(arg1, arg2) end

---@class Base
Base = {}

---@class DataDecode
DataDecode = {}
---@param arg1 string
---@param arg2 string
---@return string
function DataDecode.EncryptWithKey(arg1, arg2) end
---@param arg1 string
---@param arg2 string
---@return string
function DataDecode.DecryptWithKey(arg1, arg2) end
---@param arg1 any
---@param arg2 string
---@return any
function DataDecode.DecryptLuaBuffer(arg1, arg2) end
---@param arg1 string
---@param arg2 boolean
---@param arg3 string
---@return string
function DataDecode.EncryptLuaProto(arg1, arg2, arg3) end
---@param arg1 string
---@param arg2 boolean
---@param arg3 string
---@return string
function DataDecode.DecryptLuaProto(arg1, arg2, arg3) end
---@param arg1 string
---@param arg2 string
---@return string
function DataDecode.EncryptDNS(arg1, arg2) end
---@param arg1 string
---@param arg2 string
---@return string
function DataDecode.DecryptDNS(arg1, arg2) end
---@param arg1 string
---@return any
function DataDecode.CompressStringUseGZip(arg1) end
---@param arg1 any
---@return any
function DataDecode.CompressBufferUseGZip(arg1) end
---@param arg1 any
---@return string
function DataDecode.UncompressStringUseGZip(arg1) end
---@param arg1 any
---@return any
function DataDecode.UncompressBufferUseGZip(arg1) end

---@class DesignRoot
---@field fitWidth boolean
---@field fitHeight boolean
DesignRoot = {}
---@param arg1 SceneObject
---@return DesignRoot
function DesignRoot.Get(arg1) end
function DesignRoot:UpdateScale() end

---@class GameLogger
---@field EnableStreamWriter boolean
GameLogger = {}

---@class Global
---@field modifyFit boolean
---@field fitWidth boolean
---@field fitHeight boolean
---@field PackageUpdateLink string
---@field PackageUpdateHint string
---@field PackageButtonDesc string
---@field EnablePackageUpdateHint boolean
---@field SvnVersion number
---@field ServerStatus number
---@field MinServerVersion number
---@field MaxServerVersion number
---@field CheckServerVersion number
---@field BD string
---@field SpecialSwitch string
---@field MaintainDesc string
---@field ExtraData string
---@field UseProxy boolean
---@field GateHost string
---@field GatePort number
---@field ProductMode number
---@field GameHost string
---@field GamePort number
---@field ResourceHost string
---@field ResourcePostfix string
---@field GateAddressSource integer
---@field GateAddress string
---@field GameAddressSource integer
---@field GameAddress string
---@field ResourceAddressSource integer
---@field ResourceAddress string
---@field GATE_SERVER_KEY string read only
---@field GAME_SERVER_KEY string read only
---@field RESOURCE_SERVER_KEY string read only
---@field deviceIdentifier string read only
---@field SupportHttps boolean read only
---@field httpPrefix string read only
---@field currentPlatform string read only
---@field GameUrl string read only
---@field gameProxy string? read only
---@field HintMessageCN_Hans any
Global = {}
---@param arg1 string
---@param arg2 boolean
---@param arg3 string
function Global.OpenURL(arg1, arg2, arg3) end
---@param arg1 integer
---@param arg2 integer
---@return boolean
function Global.IsGreaterEqualThanVersion(arg1, arg2) end
---@param arg1 integer
---@param arg2 integer
---@return boolean
function Global.IsGreaterThanVersion(arg1, arg2) end
---@param arg1 integer
---@param arg2 integer
---@return boolean
function Global.IsLessEqualThanVersion(arg1, arg2) end
---@param arg1 integer
---@param arg2 integer
---@return boolean
function Global.IsLessThanVersion(arg1, arg2) end
---@return number
function Global.CurrentBigVersion() end
---@param arg1 integer
---@param arg2 integer
---@overload fun(arg1: string): number
---@return number
function Global.GetBigVersion(arg1, arg2) end
---@param arg1 integer
---@return string?
function Global.GetProxyOfHost(arg1) end
---@return string?
function Global.GetProxy() end
---@param arg1 integer
---@return string
function Global.GetHintMessage(arg1) end
---@param arg1 Kestrel.HttpRequest
---@return string
function Global.GetHttpHintMessage(arg1) end
---@param arg1 integer
---@return string
function Global.GetServerCache(arg1) end
---@param arg1 integer
---@param arg2 string
function Global.SetServerCache(arg1, arg2) end
---@param arg1 integer
function Global.CleanServerCache(arg1) end
function Global.ResetAddress() end
---@param arg1 integer
---@return boolean
function Global.CanUseProxy(arg1) end
---@param arg1 integer
---@param arg2 string
---@param arg3 integer
function Global.SetServerAddress(arg1, arg2, arg3) end
---@param arg1 string
---@return string
function Global.GateUrlOf(arg1) end
---@param arg1 string
---@return string
function Global.ResourceUrlOf(arg1) end
---@param arg1 string
---@return string
function Global.GameUrlOf(arg1) end
---@param arg1 string
function Global.SetGameProxy(arg1) end
---@param arg1 string
---@return boolean
function Global.IsIPAddress(arg1) end
---@param arg1 integer
---@return boolean
function Global.HasNextAddressSource(arg1) end
---@param arg1 integer
---@param arg2 string
---@return number
function Global.PeekNextAddressSource(arg1, arg2) end
---@param arg1 integer
---@return boolean
function Global.NeedCheckAddress(arg1) end
---@param arg1 integer
---@param arg2 string
---@return string
function Global.GetCheckUrl(arg1, arg2) end

---@class Global.HintCode
---@field None integer 0
---@field NoNetwork integer 1
---@field Gate integer 2
---@field ResourceServer integer 3
---@field GameServer integer 4
---@field RequestError integer 5
---@field RequestAborted integer 6
---@field RequestConnectionTimeOut integer 7
---@field RequestTimedOut integer 8
---@field RequestStatusCode integer 9
---@field DownloadLaunchFile integer 10
---@field DownloadGameFile integer 11
---@field UpdateLaunchFile integer 12
---@field UpdateGameFile integer 13
---@field Retry integer 14
---@field Upload integer 15
---@field OutOfDiskSpace integer 16
---@field GameInitializing integer 17
Global.HintCode = {}

---@class Global.NetworkAddressSource
---@field Unknown integer -2
---@field None integer -1
---@field DomainIP integer 0
---@field Cache integer 1
---@field DPlus integer 2
---@field Dns integer 3
---@field DomainProxy integer 4
Global.NetworkAddressSource = {}

---@class Global.ServerType
---@field Unknown integer -1
---@field Gate integer 0
---@field Game integer 1
---@field Resource integer 2
Global.ServerType = {}

---@class HorizontalSide
---@field None integer 0
---@field Left integer 1
---@field Right integer 2
HorizontalSide = {}

---@class InverseSlicedSprite
---@field FillWidth number read only
---@field FillHeight number read only
---@field width number
---@field height number
---@field spriteName string
InverseSlicedSprite = {}
---@param arg1 SceneObject
---@return InverseSlicedSprite
function InverseSlicedSprite.Get(arg1) end
---@return number
function InverseSlicedSprite:OnFill() end

---@class Kestrel.Action
Kestrel.Action = {}
function Kestrel.Action:Invoke() end

---@class Kestrel.AppConst
---@field DebugMode boolean
---@field UpdateMode boolean
---@field EnableLog boolean
---@field FILE_LIST_NAME string
---@field UserId string
---@field SocketPort number
---@field SocketAddress string
---@field LuaByteMode boolean read only
---@field LuaBundleMode boolean read only
---@field GameFrameRate number read only
---@field TimerInterval number read only
---@field AppName string read only
---@field LuaTempDir string read only
---@field ExtName string read only
---@field AppPrefix string read only
---@field WebUrl string read only
---@field FrameworkRoot string read only
Kestrel.AppConst = {}
---@return Kestrel.AppConst
function Kestrel.AppConst.new() end

---@class Kestrel.AssetBundle
---@field name string read only
---@field isLoaded boolean read only
Kestrel.AssetBundle = {}

---@class Kestrel.ByteBuffer
Kestrel.ByteBuffer = {}
---@overload fun(arg1: any): Kestrel.ByteBuffer
---@return Kestrel.ByteBuffer
function Kestrel.ByteBuffer.New() end
---@overload fun(arg1: any): Kestrel.ByteBuffer
---@return Kestrel.ByteBuffer
function Kestrel.ByteBuffer.new() end
function Kestrel.ByteBuffer:Close() end
---@param arg1 integer
function Kestrel.ByteBuffer:WriteByte(arg1) end
---@param arg1 integer
function Kestrel.ByteBuffer:WriteShort(arg1) end
---@param arg1 integer
function Kestrel.ByteBuffer:WriteInt(arg1) end
---@param arg1 integer
function Kestrel.ByteBuffer:WriteLong(arg1) end
---@param arg1 number
function Kestrel.ByteBuffer:WriteFloat(arg1) end
---@param arg1 number
function Kestrel.ByteBuffer:WriteDouble(arg1) end
---@param arg1 string
function Kestrel.ByteBuffer:WriteString(arg1) end
---@param arg1 any
function Kestrel.ByteBuffer:WriteBytes(arg1) end
---@param arg1 string
function Kestrel.ByteBuffer:WriteBuffer(arg1) end
---@return number
function Kestrel.ByteBuffer:ReadByte() end
---@return number
function Kestrel.ByteBuffer:ReadShort() end
---@return number
function Kestrel.ByteBuffer:ReadInt() end
---@return number
function Kestrel.ByteBuffer:ReadLong() end
---@return number
function Kestrel.ByteBuffer:ReadFloat() end
---@return number
function Kestrel.ByteBuffer:ReadDouble() end
---@return string
function Kestrel.ByteBuffer:ReadString() end
---@return any
function Kestrel.ByteBuffer:ReadBytes() end
---@return string
function Kestrel.ByteBuffer:ReadBuffer() end
---@return any
function Kestrel.ByteBuffer:ToBytes() end
function Kestrel.ByteBuffer:Flush() end

---@class Kestrel.GameManager
---@field currentState number read only
Kestrel.GameManager = {}
function Kestrel.GameManager:FinishResourceUpdate() end
function Kestrel.GameManager:OnUpdateQueryResult() end
function Kestrel.GameManager:ReFetchResourceAddress() end
function Kestrel.GameManager:OnLaunchResourceInited() end
function Kestrel.GameManager:Update() end
---@param arg1 string
function Kestrel.GameManager:CaptureAndSaveToAlbum(arg1) end
---@return string
function Kestrel.GameManager:GetFullCaptureFileName() end
---@param arg1? string?
function Kestrel.GameManager:DisplayReviewController(arg1) end
---@param arg1 string
---@param arg2 string
---@param arg3 string
function Kestrel.GameManager:ShareContentWithOnlineImage(arg1, arg2, arg3) end
---@param arg1 string
---@param arg2 string
---@param arg3 boolean
---@param arg4 string
function Kestrel.GameManager:ShareContentWithLocalImage(arg1, arg2, arg3, arg4) end
---@param arg1 string
function Kestrel.GameManager:OnExitGame(arg1) end
---@param arg1 string
function Kestrel.GameManager:ChangeAppIcon(arg1) end
---@param arg1 string
---@return boolean
function Kestrel.GameManager:IsIOSSystemVersionBiggerThan(arg1) end

---@class Kestrel.HttpManager
---@field GateTimeout number
---@field FetchAddressTimeout number
---@field TestAddressTimeout number
---@field RequestTimeout number
---@field DownloadTimeout number
Kestrel.HttpManager = {}
---@param arg1 string
---@param arg2 string
---@param arg3 integer
---@param arg4 boolean
---@param arg5? table?
---@param arg6? table?
---@param arg7? function?
---@overload fun(arg1: string, arg2: string, arg3: integer, arg4: boolean, arg5?: table?, arg6?: table?, arg7?: function?, arg8: integer): nil
function Kestrel.HttpManager:SendRequest(arg1, arg2, arg3, arg4, arg5, arg6, arg7) end
---@param arg1 string
---@param arg2 string
---@param arg3 integer
---@param arg4 string
---@param arg5? function?
---@overload fun(arg1: string, arg2: string, arg3: integer, arg4: string, arg5?: function?, arg6?: function?): nil
function Kestrel.HttpManager:SendDownload(arg1, arg2, arg3, arg4, arg5) end
---@param arg1 string
---@param arg2? string?
---@param arg3 integer
---@param arg4? function?
function Kestrel.HttpManager:DoDownloadTexture(arg1, arg2, arg3, arg4) end

---@class Kestrel.HttpMethod
---@field Get integer 0
---@field Head integer 1
---@field Post integer 2
---@field Put integer 3
---@field Delete integer 4
---@field Patch integer 5
---@field Merge integer 6
---@field Options integer 7
Kestrel.HttpMethod = {}

---@class Kestrel.HttpRequest
---@field url string read only
---@field state number read only
---@field isDone boolean read only
---@field succeeded boolean read only
---@field error string read only
---@field tag any read only
---@field statusCode number read only
---@field text string read only
---@field bytes any read only
Kestrel.HttpRequest = {}

---@class Kestrel.HttpSettings
---@field ConnectTimeout number
---@field MaxConnectionsPerServer number
---@field KeepAlive boolean
---@field CookiesEnabled boolean
---@field DefaultProxy string?
Kestrel.HttpSettings = {}

---@class Kestrel.LuaBehaviour
Kestrel.LuaBehaviour = {}
---@param arg1 SceneObject
---@return Kestrel.LuaBehaviour
function Kestrel.LuaBehaviour.Get(arg1) end
---@param arg1? Kestrel.AssetBundle?
---@param arg2? boolean?
---@param arg3? string?
function Kestrel.LuaBehaviour:OnInit(arg1, arg2, arg3) end
---@param arg1 string
---@return Kestrel.ObjectTemplate
function Kestrel.LuaBehaviour:LoadAsset(arg1) end
---@param arg1? SceneObject?
---@param arg2? function?
function Kestrel.LuaBehaviour:AddClick(arg1, arg2) end
---@param arg1? SceneObject?
---@param arg2? function?
function Kestrel.LuaBehaviour:AddPress(arg1, arg2) end
---@param arg1? SceneObject?
function Kestrel.LuaBehaviour:RemoveClick(arg1) end
---@param arg1? SceneObject?
function Kestrel.LuaBehaviour:RemovePress(arg1) end
function Kestrel.LuaBehaviour:ClearClick() end
function Kestrel.LuaBehaviour:ClearPress() end

---@class Kestrel.LuaHelper
Kestrel.LuaHelper = {}
---@param arg1 string
---@return table?
function Kestrel.LuaHelper.GetType(arg1) end
---@return component?
function Kestrel.LuaHelper.GetPanelManager() end
---@return component?
function Kestrel.LuaHelper.GetResManager() end
---@return component?
function Kestrel.LuaHelper.GetNetManager() end
---@return component?
function Kestrel.LuaHelper.GetSoundManager() end
---@return component?
function Kestrel.LuaHelper.GetHttpManager() end
---@param arg1 function
---@return Kestrel.Action
function Kestrel.LuaHelper.Action(arg1) end
---@param arg1 function
---@return Kestrel.ObjectAction
function Kestrel.LuaHelper.VoidDelegate(arg1) end
---@param arg1 any
---@param arg2? function?
function Kestrel.LuaHelper.OnCallLuaFunc(arg1, arg2) end
---@param arg1 string
---@param arg2? function?
function Kestrel.LuaHelper.OnJsonCallFunc(arg1, arg2) end

---@class Kestrel.LuaManager
Kestrel.LuaManager = {}
function Kestrel.LuaManager:InitStart() end
---@param arg1 string
function Kestrel.LuaManager:DoFile(arg1) end
---@param arg1 string
---@param ... any
---@return any
function Kestrel.LuaManager:CallFunction(arg1, ...) end
---@param arg1 string
---@return function?
function Kestrel.LuaManager:GetLuaFunction(arg1) end
function Kestrel.LuaManager:LuaGC() end
function Kestrel.LuaManager:Close() end

---@class Kestrel.NetworkManager
Kestrel.NetworkManager = {}
function Kestrel.NetworkManager:OnInit() end
function Kestrel.NetworkManager:Unload() end
---@param arg1 string
---@param ... any
---@return any
function Kestrel.NetworkManager:CallMethod(arg1, ...) end
---@param arg1 integer
---@param arg2 Kestrel.ByteBuffer
function Kestrel.NetworkManager:AddEvent(arg1, arg2) end
function Kestrel.NetworkManager:SendConnect() end
---@param arg1 Kestrel.ByteBuffer
function Kestrel.NetworkManager:SendMessage(arg1) end

---@class Kestrel.ObjectAction
Kestrel.ObjectAction = {}
---@param arg1? SceneObject?
function Kestrel.ObjectAction:Invoke(arg1) end

---@class Kestrel.ObjectTemplate
---@field name string read only
Kestrel.ObjectTemplate = {}
---@param arg1? SceneObject?
---@return SceneObject
function Kestrel.ObjectTemplate:Instantiate(arg1) end

---@class Kestrel.PanelManager
Kestrel.PanelManager = {}
---@param arg1 string
---@param arg2 string
---@param arg3? function?
---@overload fun(arg1: string, arg2?: function?): nil
function Kestrel.PanelManager:CreatePanel(arg1, arg2, arg3) end
---@param arg1 string
---@param arg2 string
---@param arg3? function?
---@overload fun(arg1: string, arg2?: function?): nil
function Kestrel.PanelManager:CreatePanelAsync(arg1, arg2, arg3) end

---@class Kestrel.RequestOutcome
---@field Initial integer 0
---@field Queued integer 1
---@field Processing integer 2
---@field Finished integer 3
---@field Error integer 4
---@field Aborted integer 5
---@field ConnectionTimedOut integer 6
---@field TimedOut integer 7
Kestrel.RequestOutcome = {}

---@class Kestrel.ResourceManager
Kestrel.ResourceManager = {}
---@param arg1? function?
function Kestrel.ResourceManager:initialize(arg1) end
---@param arg1 string
---@return Kestrel.AssetBundle
function Kestrel.ResourceManager:LoadBundle(arg1) end
---@param arg1 string
function Kestrel.ResourceManager:PreloadBundle(arg1) end
---@param arg1 string
---@param arg2 string
---@return Kestrel.ObjectTemplate
function Kestrel.ResourceManager:LoadAsset(arg1, arg2) end
---@param arg1 string
---@param arg2 string
---@param arg3? function?
---@param arg4? string?
function Kestrel.ResourceManager:LoadAssetAsync(arg1, arg2, arg3, arg4) end
---@param arg1 string
---@param arg2 string
---@param arg3 string
---@return Kestrel.Sprite
function Kestrel.ResourceManager:LoadSprite(arg1, arg2, arg3) end
---@param arg1 string
---@param arg2 string
---@return Kestrel.SoundClip
function Kestrel.ResourceManager:LoadSound(arg1, arg2) end
---@param arg1 string
---@param arg2 boolean
---@overload fun(arg1?: Kestrel.AssetBundle?): nil
function Kestrel.ResourceManager:UnloadBundle(arg1, arg2) end
---@param arg1 string
---@return Kestrel.Sprite
function Kestrel.ResourceManager:LoadSpriteFromResource(arg1) end

---@class Kestrel.ResourceState
---@field None integer 0
---@field ExtractFile integer 1
---@field DownloadFile integer 2
---@field UpdateFile integer 3
---@field WaitUpdateQuery integer 4
---@field Initialized integer 5
Kestrel.ResourceState = {}

---@class Kestrel.SoundClip
---@field name string read only
---@field channels number read only
---@field frequency number read only
---@field length number read only
Kestrel.SoundClip = {}

---@class Kestrel.SoundManager
Kestrel.SoundManager = {}
---@param arg1 string
---@return Kestrel.SoundClip?
function Kestrel.SoundManager:LoadAudioClip(arg1) end
---@return boolean
function Kestrel.SoundManager:CanPlayBackSound() end
---@param arg1 string
---@param arg2 boolean
function Kestrel.SoundManager:PlayBacksound(arg1, arg2) end
---@return boolean
function Kestrel.SoundManager:CanPlaySoundEffect() end
---@param arg1? Kestrel.SoundClip?
function Kestrel.SoundManager:Play(arg1) end

---@class Kestrel.Sprite
---@field name string read only
---@field width number read only
---@field height number read only
---@field pivotX number read only
---@field pivotY number read only
Kestrel.Sprite = {}

---@class Kestrel.Texture
---@field width number read only
---@field height number read only
Kestrel.Texture = {}

---@class Kestrel.ThreadManager
Kestrel.ThreadManager = {}
---@param arg1 table
---@param arg2? function?
function Kestrel.ThreadManager:AddEvent(arg1, arg2) end

---@class Kestrel.TimerEvent
---@field stopped boolean read only
Kestrel.TimerEvent = {}

---@class Kestrel.TimerManager
---@field Interval number
Kestrel.TimerManager = {}
function Kestrel.TimerManager:StartTimer() end
function Kestrel.TimerManager:StopTimer() end
---@param arg1 number
---@param arg2 integer
---@param arg3 function
---@return Kestrel.TimerEvent
function Kestrel.TimerManager:AddTimerEvent(arg1, arg2, arg3) end
---@param arg1 Kestrel.TimerEvent
---@return boolean
function Kestrel.TimerManager:RemoveTimerEvent(arg1) end
---@param arg1 Kestrel.TimerEvent
function Kestrel.TimerManager:StopTimerEvent(arg1) end
---@param arg1 Kestrel.TimerEvent
function Kestrel.TimerManager:ResumeTimerEvent(arg1) end

---@class Kestrel.Util
---@field DataPath string read only
---@field NetAvailable boolean read only
---@field IsWifi boolean read only
Kestrel.Util = {}
---@return string
function Kestrel.Util.AppContentPath() end
---@param arg1 string
function Kestrel.Util.Log(arg1) end
---@param arg1 string
function Kestrel.Util.LogWarning(arg1) end
---@param arg1 string
function Kestrel.Util.LogError(arg1) end
---@return boolean
function Kestrel.Util.CheckEnvironment() end
---@param arg1 string
---@param arg2 string
---@param ... any
---@return any
function Kestrel.Util.CallMethod(arg1, arg2, ...) end
---@param arg1 string
---@param arg2 string
---@return function?
function Kestrel.Util.GetMethod(arg1, arg2) end
---@return Kestrel.Util
function Kestrel.Util.new() end
---@param arg1 any
---@return number
function Kestrel.Util.Int(arg1) end
---@param arg1 any
---@return number
function Kestrel.Util.Long(arg1) end
---@param arg1 any
---@return number
function Kestrel.Util.Float(arg1) end
---@param arg1 number
---@param arg2 number
---@return number
function Kestrel.Util.Random(arg1, arg2) end
---@param arg1 string
---@return string
function Kestrel.Util.Uid(arg1) end
---@return number
function Kestrel.Util.GetTime() end
---@param arg1 SceneObject
---@param arg2 string
---@return SceneObject
function Kestrel.Util.Child(arg1, arg2) end
---@param arg1 SceneObject
---@param arg2 string
---@return SceneObject
function Kestrel.Util.Peer(arg1, arg2) end
---@param arg1 string
---@return string
function Kestrel.Util.md5(arg1) end
---@param arg1 string
---@return string
function Kestrel.Util.md5file(arg1) end
---@param arg1 string
---@return number
function Kestrel.Util.sizefile(arg1) end
---@param arg1? SceneObject?
function Kestrel.Util.ClearChild(arg1) end
function Kestrel.Util.ClearMemory() end
---@param arg1 SceneObject
---@param arg2 function
function Kestrel.Util.AddClick(arg1, arg2) end
---@param arg1 SceneObject
---@param arg2 string
---@param arg3 string
---@return component?
function Kestrel.Util.AddComponent(arg1, arg2, arg3) end
---@param arg1 string
---@return Kestrel.ObjectTemplate
function Kestrel.Util.LoadTemplate(arg1) end

---@class Kestrel.WrapGrid
Kestrel.WrapGrid = {}
---@param arg1 SceneObject
---@return Kestrel.WrapGrid
function Kestrel.WrapGrid.Get(arg1) end
function Kestrel.WrapGrid:InitGrid() end

---@class LabelOverflow
---@field ShrinkContent integer 0
---@field ClampContent integer 1
---@field ResizeFreely integer 2
---@field ResizeHeight integer 3
LabelOverflow = {}

---@class LocalNotification
LocalNotification = {}
---@param arg1 string
---@param arg2 string
---@param arg3 string
---@param arg4 boolean
---@param arg5 boolean
---@param arg6 boolean
---@param arg7 boolean
function LocalNotification.RegisterNotification(arg1, arg2, arg3, arg4, arg5, arg6, arg7) end
---@param arg1 integer
---@param arg2 string
---@param arg3 string
---@param arg4 string
---@param arg5 string
---@param arg6 string
function LocalNotification.SendNotification(arg1, arg2, arg3, arg4, arg5, arg6) end
function LocalNotification.CancelAllNotifications() end

---@class Manager
Manager = {}

---@class NotificationScheduler
NotificationScheduler = {}
function NotificationScheduler.RegisterNotification() end
---@param arg1 string
---@param arg2 string
---@param arg3 integer
function NotificationScheduler.ScheduleNotification(arg1, arg2, arg3) end
function NotificationScheduler.CleanNotification() end

---@class PointerInput
PointerInput = {}
---@return SceneObject
function PointerInput.PressedObject() end
---@param arg1 string
---@return boolean
function PointerInput.Click(arg1) end
---@param arg1 string
---@param arg2 number
---@param arg3 number
---@param arg4? integer?
---@return boolean
function PointerInput.Drag(arg1, arg2, arg3, arg4) end

---@class PointerListener
PointerListener = {}
---@param arg1 SceneObject
---@return PointerListener
function PointerListener.Get(arg1) end
---@param arg1 function
function PointerListener:SetClick(arg1) end
---@param arg1 function
function PointerListener:SetPress(arg1) end
---@param arg1 function
function PointerListener:SetLongPress(arg1) end
---@param arg1 function
function PointerListener:SetDrag(arg1) end
function PointerListener:Clear() end

---@class PositionAdapter
---@field left number
---@field right number
---@field bottom number
---@field top number
---@field HorizontalConstraint integer
---@field HorizontalDistance number
---@field VerticalConstraint integer
---@field VerticalDistance number
---@field RootCamera ViewCamera
PositionAdapter = {}
---@param arg1 SceneObject
---@return PositionAdapter
function PositionAdapter.Get(arg1) end
---@param arg1 integer
---@param arg2 integer
function PositionAdapter:SetHorizontalConstraint(arg1, arg2) end
---@param arg1 integer
---@param arg2 integer
function PositionAdapter:SetVerticalConstraint(arg1, arg2) end
function PositionAdapter:RefreshPosition() end
---@param arg1 SceneObject
---@param arg2 boolean
function PositionAdapter.RefreshAllPositions(arg1, arg2) end

---@class ResultEffect
---@field ChefIndex number
---@field FoodIndex number
---@field onUpdateLevelGold function?
---@field onUpdateFinalGold function?
---@field onAnimationEnd function?
ResultEffect = {}
---@param arg1 SceneObject
---@return ResultEffect
function ResultEffect.Get(arg1) end
---@param arg1 function
---@return function
function ResultEffect.OnUpdateGold(arg1) end
---@param arg1 function
---@return function
function ResultEffect.OnAnimationEnd(arg1) end
function ResultEffect:UpdateLevelGold() end
function ResultEffect:UpdateFinalGold() end
function ResultEffect:AnimationEnd() end

---@class ScalableDialogItem
---@field BG component?
---@field Text TextLabel
---@field Arrow SceneObject
---@field MaxWidth number
---@field MinWidth number
---@field SizeGap Vector2
ScalableDialogItem = {}
---@param arg1 SceneObject
---@return ScalableDialogItem
function ScalableDialogItem.Get(arg1) end
---@param arg1 string
function ScalableDialogItem:SetText(arg1) end

---@class SceneObject
---@field name string
---@field activeSelf boolean read only
---@field activeInHierarchy boolean read only
---@field childCount number read only
SceneObject = {}
---@param arg1 boolean
function SceneObject:SetActive(arg1) end
---@param arg1 string
---@return SceneObject
function SceneObject:FindChild(arg1) end
---@return SceneObject
function SceneObject:GetParent() end
function SceneObject:Destroy() end
---@param arg1 any
---@return component?
function SceneObject:GetComponent(arg1) end
---@param arg1 string
---@param arg2? SceneObject?
---@return boolean
function SceneObject:SendMessage(arg1, arg2) end
---@param arg1 any
---@return boolean
function SceneObject.IsAlive(arg1) end

---@class ScreenAdapter
ScreenAdapter = {}
---@return ScreenAdapter
function ScreenAdapter.new() end
---@return ScreenAdapter.Rect
function ScreenAdapter.GetSafeArea() end

---@class ScreenAdapter.Rect
---@field x number
---@field y number
---@field width number
---@field height number
ScreenAdapter.Rect = {}

---@class ScrollArea
---@field restrictWithinPanel boolean
---@field movement integer
ScrollArea = {}
---@param arg1 SceneObject
---@return ScrollArea
function ScrollArea.Get(arg1) end
---@param arg1 number
---@param arg2 number
function ScrollArea:MoveRelative(arg1, arg2) end
---@param arg1 boolean
---@return boolean
function ScrollArea:RestrictWithinBounds(arg1) end

---@class ScrollMovement
---@field Horizontal integer 0
---@field Vertical integer 1
---@field Unrestricted integer 2
ScrollMovement = {}

---@class SpriteDrawType
---@field Simple integer 0
---@field Sliced integer 1
---@field Tiled integer 2
---@field Filled integer 3
---@field Advanced integer 4
SpriteDrawType = {}

---@class TextLabel
---@field width number
---@field height number
---@field depth number
---@field alpha number
---@field sceneObject SceneObject read only
---@field text string
---@field fontSize number
---@field overflow integer
---@field maxWidth number
---@field printedWidth number read only
---@field printedHeight number read only
TextLabel = {}
---@param arg1 SceneObject
---@return TextLabel
function TextLabel.Get(arg1) end
---@param arg1 number
---@param arg2 number
---@param arg3 number
---@param arg4? number?
function TextLabel:SetColour(arg1, arg2, arg3, arg4) end
function TextLabel:MarkAsChanged() end

---@class TextureWidget
---@field width number
---@field height number
---@field depth number
---@field alpha number
---@field sceneObject SceneObject read only
TextureWidget = {}
---@param arg1 SceneObject
---@return TextureWidget
function TextureWidget.Get(arg1) end
---@param arg1 number
---@param arg2 number
---@param arg3 number
---@param arg4? number?
function TextureWidget:SetColour(arg1, arg2, arg3, arg4) end
function TextureWidget:MarkAsChanged() end

---@class Thirdparty
---@field EntryL string read only
---@field EntryP string read only
---@field EntryG string read only
---@field PlayerId string
---@field PlayerDataToCheck string
---@field PlayerExtraInfo string
---@field PlayerAdultState string
---@field TencentSelectedWakeUpPlatform number
Thirdparty = {}
---@overload fun(arg1: integer): nil
---@overload fun(arg1: string): nil
function Thirdparty.LoginGame() end
---@param arg1 integer
function Thirdparty.AuthLostLoginForTencentSelected(arg1) end
function Thirdparty.LoginSuccessHintForTencentSelected() end
function Thirdparty.LogoutGame() end
function Thirdparty.ReportRestart() end
function Thirdparty.ReportAccountLogin() end
function Thirdparty.ShowLoginNotice() end
function Thirdparty.ExitGame() end
---@param arg1 string
function Thirdparty.UploadUserInfo(arg1) end
---@param arg1 string
---@param arg2 string
function Thirdparty.CheckRealNameStuff(arg1, arg2) end
---@param arg1 integer
---@param arg2 string
function Thirdparty.ReportEvent(arg1, arg2) end
---@param arg1 string
---@param arg2 string
function Thirdparty.ReportCustomEvent(arg1, arg2) end
---@return boolean
function Thirdparty.UseThirdPartyAccount() end
---@return boolean
function Thirdparty.UseThirdpartyAccountAndLoginAfterUpdate() end
---@return boolean
function Thirdparty.CheckLoginDataInLogoPage() end
---@return boolean
function Thirdparty.HasLoginData() end
---@param arg1 string
function Thirdparty.SetLoginData(arg1) end
---@param arg1 string
function Thirdparty.SetLoginExtraData(arg1) end
---@return boolean
function Thirdparty.IsLogined() end
function Thirdparty.ResetData() end
---@return string
function Thirdparty.GetIpAddress() end
---@return Thirdparty
function Thirdparty.new() end

---@class UiFrame
UiFrame = {}
---@param arg1 string
---@return any
function UiFrame.Capture(arg1) end

---@class Vector2
---@field x number
---@field y number
Vector2 = {}
---@overload fun(arg1: number, arg2: number): Vector2
---@return Vector2
function Vector2.new() end

---@class VerticalSide
---@field None integer 0
---@field Top integer 1
---@field Bottom integer 2
VerticalSide = {}

---@class ViewCamera
---@field screenWidth number read only
---@field screenHeight number read only
---@field sceneObject SceneObject read only
ViewCamera = {}
---@param arg1 SceneObject
---@return ViewCamera
function ViewCamera.Get(arg1) end
---@return ViewCamera
function ViewCamera.Main() end
---@param arg1 integer
---@param arg2 integer
function ViewCamera:SetScreenSize(arg1, arg2) end

---@class Widget
Widget = {}

---@class WidgetPanel
---@field depth number
---@field alpha number
---@field viewWidth number read only
---@field viewHeight number read only
---@field clipOffsetX number read only
---@field clipOffsetY number read only
WidgetPanel = {}
---@param arg1 SceneObject
---@return WidgetPanel
function WidgetPanel.Get(arg1) end
---@param arg1 SceneObject
---@param arg2 boolean
function WidgetPanel.SetActiveUnderPanel(arg1, arg2) end
---@param arg1 number
---@param arg2 number
function WidgetPanel:SetClipOffset(arg1, arg2) end
---@param arg1 function
function WidgetPanel:SetClipMove(arg1) end

---@class WrapVerticalGrid
---@field CellWidth number
---@field CellHeight number
---@field ColumnLimit number
---@field NeedRow number
---@field MaxRow number
---@field onUpdateItem function?
---@field ScrollViewSize WrapVerticalGrid.ViewSize read only
---@field NeedCellCount number read only
---@field IsFull boolean read only
WrapVerticalGrid = {}
---@param arg1 SceneObject
---@return WrapVerticalGrid
function WrapVerticalGrid.Get(arg1) end
---@param arg1 function
---@return function
function WrapVerticalGrid.OnUpdateItem(arg1) end
function WrapVerticalGrid:SortBasedOnScrollMovement() end
function WrapVerticalGrid:WrapContent() end
function WrapVerticalGrid:ForceUpdateItems() end

---@class WrapVerticalGrid.ViewSize
---@field x number
---@field y number
WrapVerticalGrid.ViewSize = {}

-- The script events the shell calls.
function Main() end
---@param gameManager SceneObject
function Game.OnInitOK(gameManager) end
function Game.Update() end
---@param paused boolean
function Game.OnApplicationPause(paused) end
function Game.OnApplicationQuit() end
---@param code integer
---@param buffer Kestrel.ByteBuffer
function Network.OnSocket(code, buffer) end
