// BitLocker on the Windows volume, through the system's documented WMI
// class Win32_EncryptableVolume: read whether it is protected (reads only),
// and suspend a protected volume for one restart.
//
// WMI rather than the manage-bde command: its answers are numbers, not
// console text in the user's language; no child process is needed, so a
// 32-bit tool on 64-bit Windows does not have to find its way past the
// System32 redirection to the 64-bit command; and a missing interface is a
// distinct error (an unknown namespace or class), not a missing program.
#include "platform/BitLocker.h"

#include <objbase.h>
#include <oleauto.h>
#include <wbemidl.h>

#include <optional>
#include <utility>

#include "platform/ComApartment.h"

namespace platform::bitlocker {

using seams::BitLockerState;
using seams::BitLockerSuspension;

BitLockerState LookupFailure(LookupStep Step, HRESULT Result) {
  const auto is = [Result](HRESULT Code) { return Result == static_cast<HRESULT>(Code); };
  bool absent = false;
  switch (Step) {
    case LookupStep::Connect:
      absent = is(WBEM_E_INVALID_NAMESPACE);
      break;
    case LookupStep::ReadClass:
      absent = is(WBEM_E_INVALID_CLASS) || is(WBEM_E_NOT_FOUND);
      break;
    case LookupStep::Query:
      absent = is(WBEM_E_INVALID_CLASS);
      break;
    case LookupStep::Enumerate:
      break;
  }
  return absent ? BitLockerState::NoInterface : BitLockerState::Unreadable;
}

bool InitializeComSecurity(CoInitializeSecurityFn Call) {
  // Default authentication services and no security descriptor of our own
  // (no one calls into the tool); EOAC_NONE: no cloaking, no static identity.
  const HRESULT result = Call(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_PKT_PRIVACY,
                              RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE, nullptr);
  return SUCCEEDED(result) || result == RPC_E_TOO_LATE;
}

BitLockerState VolumeProtection(uint32_t Protection, uint32_t Conversion, uint32_t KeyProtectors) {
  if (Conversion > DecryptionPaused) {
    return BitLockerState::Unreadable;
  }
  switch (Protection) {
    case ProtectionOn:
      return BitLockerState::Protected;
    case ProtectionOff:
      return KeyProtectors > 0 || Conversion != FullyDecrypted ? BitLockerState::Protected
                                                               : BitLockerState::NotProtected;
    default:
      return BitLockerState::Unreadable;
  }
}

bool SuspensionConfirmed(uint32_t Protection, std::optional<uint32_t> SuspendCount) {
  return Protection == ProtectionOff && (!SuspendCount || *SuspendCount >= 1);
}

BitLockerSuspension WithoutRestartCount(uint32_t Protection, uint32_t Conversion) {
  return Protection == ProtectionOff && Conversion == FullyEncrypted ? BitLockerSuspension::AlreadySuspended
                                                                     : BitLockerSuspension::RefusedNoRestartCount;
}

}  // namespace platform::bitlocker

namespace platform::seams {
namespace {

using namespace platform::bitlocker;

// Owns one COM interface reference.
template <class T>
class ComRef {
public:
  ComRef() = default;
  ~ComRef() { Reset(); }
  ComRef(const ComRef&) = delete;
  ComRef& operator=(const ComRef&) = delete;
  T* operator->() const { return FPointer; }
  T* Get() const { return FPointer; }
  explicit operator bool() const { return FPointer != nullptr; }
  // For out-parameters: releases what was held first.
  T** Put() {
    Reset();
    return &FPointer;
  }
  void Reset() {
    if (FPointer != nullptr) {
      std::exchange(FPointer, nullptr)->Release();
    }
  }

private:
  T* FPointer = nullptr;
};

class BString {
public:
  explicit BString(const wchar_t* Text) : FText(SysAllocString(Text)) {}
  ~BString() { SysFreeString(FText); }
  BString(const BString&) = delete;
  BString& operator=(const BString&) = delete;
  BSTR Get() const { return FText; }

private:
  BSTR FText;
};

class Variant {
public:
  Variant() { VariantInit(&FValue); }
  explicit Variant(LONG Value) : Variant() {
    FValue.vt = VT_I4;
    FValue.lVal = Value;
  }
  ~Variant() { VariantClear(&FValue); }
  Variant(const Variant&) = delete;
  Variant& operator=(const Variant&) = delete;
  VARIANT* Address() { return &FValue; }
  const VARIANT& Value() const { return FValue; }

private:
  VARIANT FValue;
};

constexpr const wchar_t* Namespace = L"ROOT\\CIMV2\\Security\\MicrosoftVolumeEncryption";
constexpr const wchar_t* VolumeClass = L"Win32_EncryptableVolume";

// GetKeyProtectors' answer for a volume BitLocker was never turned on for.
constexpr HRESULT NotActivated = static_cast<HRESULT>(0x80310008);  // FVE_E_NOT_ACTIVATED

// The BitLocker provider refuses callers below packet privacy. An object
// that is not a proxy (an in-process provider) has nothing to secure.
bool RequirePrivacy(IUnknown* Object) {
  const HRESULT result = CoSetProxyBlanket(Object, RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr,
                                           RPC_C_AUTHN_LEVEL_PKT_PRIVACY, RPC_C_IMP_LEVEL_IMPERSONATE, nullptr,
                                           EOAC_NONE);
  return SUCCEEDED(result) || result == E_NOINTERFACE;
}

// A uint32 of a WMI object; WMI hands it over as VT_I4. False when it is
// missing or of another type.
bool ReadUInt32(IWbemClassObject* Object, const wchar_t* Name, uint32_t& Value) {
  Variant value;
  if (FAILED(Object->Get(Name, 0, value.Address(), nullptr, nullptr)) || value.Value().vt != VT_I4) {
    return false;
  }
  Value = static_cast<uint32_t>(value.Value().lVal);
  return true;
}

// "C:" of the folder Windows runs from.
bool WindowsDrive(String& Drive) {
  wchar_t folder[MAX_PATH] = {};
  const UINT length = GetSystemWindowsDirectoryW(folder, MAX_PATH);
  if (length < 2 || length >= MAX_PATH || folder[1] != L':' || !IsCharAlphaW(folder[0])) {
    return false;
  }
  Drive.assign(folder, 2);
  return true;
}

// The Windows volume's object in the BitLocker namespace, with the class
// whose method signatures tell what this system's methods take. The
// apartment comes first so that it is left after every reference is gone.
class WindowsVolume {
public:
  enum class Lookup { Found, NotListed, Failed };

  // Connects and finds the volume; on Failed, Failure holds what the failed
  // step means (LookupFailure).
  Lookup Open(BitLockerState& Failure) {
    Failure = BitLockerState::Unreadable;
    ComRef<IWbemLocator> locator;
    if (FAILED(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                                reinterpret_cast<void**>(locator.Put())))) {
      return Lookup::Failed;
    }
    BString space(Namespace);
    const HRESULT connected =
        locator->ConnectServer(space.Get(), nullptr, nullptr, nullptr, 0, nullptr, nullptr, FServices.Put());
    if (FAILED(connected)) {
      Failure = LookupFailure(LookupStep::Connect, connected);
      return Lookup::Failed;
    }
    if (!FServices || !RequirePrivacy(FServices.Get())) {
      return Lookup::Failed;
    }
    BString className(VolumeClass);
    const HRESULT classRead = FServices->GetObject(className.Get(), 0, nullptr, FClass.Put(), nullptr);
    if (FAILED(classRead)) {
      Failure = LookupFailure(LookupStep::ReadClass, classRead);
      return Lookup::Failed;
    }
    String drive;
    if (!FClass || !WindowsDrive(drive)) {
      return Lookup::Failed;
    }
    // The drive is a letter and a colon from the system: nothing to quote.
    BString language(L"WQL");
    BString query((L"SELECT * FROM Win32_EncryptableVolume WHERE DriveLetter = '" + drive + L"'").c_str());
    ComRef<IEnumWbemClassObject> volumes;
    const HRESULT queried =
        FServices->ExecQuery(language.Get(), query.Get(), WBEM_FLAG_FORWARD_ONLY, nullptr, volumes.Put());
    if (FAILED(queried)) {
      Failure = LookupFailure(LookupStep::Query, queried);
      return Lookup::Failed;
    }
    if (!volumes || !RequirePrivacy(volumes.Get())) {
      return Lookup::Failed;
    }
    ComRef<IWbemClassObject> volume;
    ULONG found = 0;
    const HRESULT next = volumes->Next(WBEM_INFINITE, 1, volume.Put(), &found);
    if (FAILED(next)) {
      Failure = LookupFailure(LookupStep::Enumerate, next);
      return Lookup::Failed;
    }
    if (next == WBEM_S_FALSE && found == 0) {
      // The class lists every volume BitLocker can encrypt; one it does not
      // list cannot be protected by it.
      return Lookup::NotListed;
    }
    if (next != WBEM_S_NO_ERROR || found != 1 || !volume) {
      return Lookup::Failed;
    }
    if (FAILED(volume->Get(L"__PATH", 0, FPath.Address(), nullptr, nullptr)) || FPath.Value().vt != VT_BSTR) {
      return Lookup::Failed;
    }
    return Lookup::Found;
  }

  // Runs Method on the volume with In (null: no in-parameters); true when
  // the call went through and its ReturnValue was read.
  bool Call(const wchar_t* Method, IWbemClassObject* In, ComRef<IWbemClassObject>& Out, uint32_t& Returned) const {
    BString method(Method);
    return SUCCEEDED(FServices->ExecMethod(FPath.Value().bstrVal, method.Get(), 0, nullptr, In, Out.Put(), nullptr)) &&
           Out && ReadUInt32(Out.Get(), L"ReturnValue", Returned);
  }

  // Runs Method and reads its uint32 out-parameter Name; false unless the
  // method returned 0.
  bool ReadValue(const wchar_t* Method, IWbemClassObject* In, const wchar_t* Name, uint32_t& Value) const {
    ComRef<IWbemClassObject> out;
    uint32_t returned = 1;
    return Call(Method, In, out, returned) && returned == 0 && ReadUInt32(out.Get(), Name, Value);
  }

  // The in-parameters of Method, ready to fill; Spawned is false for a
  // method that takes none. False when the signature could not be read.
  bool InParameters(const wchar_t* Method, ComRef<IWbemClassObject>& In, bool& Spawned) const {
    ComRef<IWbemClassObject> signature;
    ComRef<IWbemClassObject> outSignature;
    if (FAILED(FClass->GetMethod(Method, 0, signature.Put(), outSignature.Put()))) {
      return false;
    }
    Spawned = static_cast<bool>(signature);
    return !Spawned || (SUCCEEDED(signature->SpawnInstance(0, In.Put())) && In);
  }

  // Whether the in-parameters of Method have Name; false when that could
  // not be read.
  bool TakesParameter(const wchar_t* Method, const wchar_t* Name, bool& Takes) const {
    ComRef<IWbemClassObject> in;
    bool spawned = false;
    if (!InParameters(Method, in, spawned)) {
      return false;
    }
    Takes = false;
    if (!spawned) {
      return true;
    }
    Variant value;
    const HRESULT found = in->Get(Name, 0, value.Address(), nullptr, nullptr);
    Takes = SUCCEEDED(found);
    return SUCCEEDED(found) || found == static_cast<HRESULT>(WBEM_E_NOT_FOUND);
  }

  // Whether the class has Method; false when that could not be read.
  bool HasMethod(const wchar_t* Method, bool& Has) const {
    ComRef<IWbemClassObject> in;
    ComRef<IWbemClassObject> out;
    const HRESULT found = FClass->GetMethod(Method, 0, in.Put(), out.Put());
    Has = SUCCEEDED(found);
    return SUCCEEDED(found) || found == static_cast<HRESULT>(WBEM_E_NOT_FOUND);
  }

  bool ReadProtection(uint32_t& Protection) const {
    return ReadValue(L"GetProtectionStatus", nullptr, L"ProtectionStatus", Protection);
  }

  // Windows 8 added the in-parameter PrecisionFactor (0: whole per cents).
  bool ReadConversion(uint32_t& Conversion) const {
    ComRef<IWbemClassObject> in;
    bool spawned = false;
    if (!InParameters(L"GetConversionStatus", in, spawned)) {
      return false;
    }
    if (spawned) {
      Variant precision(0);
      const HRESULT put = in->Put(L"PrecisionFactor", 0, precision.Address(), 0);
      if (FAILED(put) && put != static_cast<HRESULT>(WBEM_E_NOT_FOUND)) {
        return false;
      }
    }
    return ReadValue(L"GetConversionStatus", in.Get(), L"ConversionStatus", Conversion);
  }

  // The number of key protectors of every type (no KeyProtectorType given).
  bool CountKeyProtectors(uint32_t& Count) const {
    ComRef<IWbemClassObject> out;
    uint32_t returned = 1;
    if (!Call(L"GetKeyProtectors", nullptr, out, returned)) {
      return false;
    }
    if (static_cast<HRESULT>(returned) == NotActivated) {
      Count = 0;
      return true;
    }
    if (returned != 0) {
      return false;
    }
    Variant ids;
    if (FAILED(out->Get(L"VolumeKeyProtectorID", 0, ids.Address(), nullptr, nullptr))) {
      return false;
    }
    // An empty array may come as no value at all.
    if (ids.Value().vt == VT_NULL) {
      Count = 0;
      return true;
    }
    if (ids.Value().vt != (VT_ARRAY | VT_BSTR) || ids.Value().parray == nullptr ||
        SafeArrayGetDim(ids.Value().parray) != 1) {
      return false;
    }
    LONG lower = 0;
    LONG upper = -1;
    if (FAILED(SafeArrayGetLBound(ids.Value().parray, 1, &lower)) ||
        FAILED(SafeArrayGetUBound(ids.Value().parray, 1, &upper)) || upper < lower - 1) {
      return false;
    }
    Count = static_cast<uint32_t>(upper - lower + 1);
    return true;
  }

  // The in-parameters of DisableKeyProtectors with DisableCount 1.
  bool OneRestart(ComRef<IWbemClassObject>& In) const {
    bool spawned = false;
    Variant count(1);
    return InParameters(L"DisableKeyProtectors", In, spawned) && spawned &&
           SUCCEEDED(In->Put(L"DisableCount", 0, count.Address(), 0));
  }

  // DisableKeyProtectors with In from OneRestart; true when it returned 0.
  bool Disable(IWbemClassObject* In) const {
    ComRef<IWbemClassObject> out;
    uint32_t returned = 1;
    return Call(L"DisableKeyProtectors", In, out, returned) && returned == 0;
  }

  // Whether the suspension reads back as one for at least one restart.
  bool ReadBackSuspension(bool CanReadCount) const {
    uint32_t protection = ProtectionOn;
    if (!ReadProtection(protection)) {
      return false;
    }
    std::optional<uint32_t> count;
    if (CanReadCount) {
      uint32_t restarts = 0;
      if (!ReadValue(L"GetSuspendCount", nullptr, L"SuspendCount", restarts)) {
        return false;
      }
      count = restarts;
    }
    return SuspensionConfirmed(protection, count);
  }

  // EnableKeyProtectors: turns the protectors on again; true when it
  // returned 0.
  bool Resume() const {
    ComRef<IWbemClassObject> out;
    uint32_t returned = 1;
    return Call(L"EnableKeyProtectors", nullptr, out, returned) && returned == 0;
  }

private:
  platform::ComApartment FApartment;
  ComRef<IWbemServices> FServices;
  ComRef<IWbemClassObject> FClass;
  Variant FPath;
};

BitLockerState ReadState() {
  WindowsVolume volume;
  BitLockerState failure = BitLockerState::Unreadable;
  switch (volume.Open(failure)) {
    case WindowsVolume::Lookup::Found:
      break;
    case WindowsVolume::Lookup::NotListed:
      return BitLockerState::NotProtected;
    case WindowsVolume::Lookup::Failed:
      return failure;
  }
  uint32_t protection = 0;
  uint32_t conversion = 0;
  uint32_t keyProtectors = 0;
  if (!volume.ReadProtection(protection) || !volume.ReadConversion(conversion) ||
      !volume.CountKeyProtectors(keyProtectors)) {
    return BitLockerState::Unreadable;
  }
  return VolumeProtection(protection, conversion, keyProtectors);
}

// What a suspension on this system answers before anything changes, read
// from what its methods take: Unreadable, or, where the suspension takes no
// restart count (Windows 7: it would last until resumed by hand), the
// refusal or the user's own suspension. Nothing when only suspending tells.
std::optional<BitLockerSuspension> AnswerBeforeSuspending(const WindowsVolume& Volume) {
  bool takesRestartCount = false;
  if (!Volume.TakesParameter(L"DisableKeyProtectors", L"DisableCount", takesRestartCount)) {
    return BitLockerSuspension::Unreadable;
  }
  if (takesRestartCount) {
    return std::nullopt;
  }
  uint32_t protection = 0;
  uint32_t conversion = 0;
  if (!Volume.ReadProtection(protection) || !Volume.ReadConversion(conversion)) {
    return BitLockerSuspension::Unreadable;
  }
  return WithoutRestartCount(protection, conversion);
}

BitLockerSuspension Suspend() {
  WindowsVolume volume;
  BitLockerState failure = BitLockerState::Unreadable;
  if (volume.Open(failure) != WindowsVolume::Lookup::Found) {
    return BitLockerSuspension::Unreadable;
  }
  if (const std::optional<BitLockerSuspension> answer = AnswerBeforeSuspending(volume)) {
    return *answer;
  }
  bool canReadCount = false;
  ComRef<IWbemClassObject> oneRestart;
  if (!volume.HasMethod(L"GetSuspendCount", canReadCount) || !volume.OneRestart(oneRestart)) {
    return BitLockerSuspension::Unreadable;
  }
  if (volume.Disable(oneRestart.Get()) && volume.ReadBackSuspension(canReadCount)) {
    return BitLockerSuspension::Suspended;
  }
  // Not suspended, or not for a restart count that reads back: turn the
  // protectors on again rather than leave them off for an unknown time.
  volume.Resume();
  return BitLockerSuspension::Refused;
}

bool Resume() {
  WindowsVolume volume;
  BitLockerState failure = BitLockerState::Unreadable;
  return volume.Open(failure) == WindowsVolume::Lookup::Found && volume.Resume();
}

// What the suspension would answer, read without suspending: where the
// system takes a restart count, whether it reads back is known only by
// suspending, so Suspended.
BitLockerSuspension Plan() {
  WindowsVolume volume;
  BitLockerState failure = BitLockerState::Unreadable;
  if (volume.Open(failure) != WindowsVolume::Lookup::Found) {
    return BitLockerSuspension::Unreadable;
  }
  return AnswerBeforeSuspending(volume).value_or(BitLockerSuspension::Suspended);
}

}  // namespace

// Each call runs on a thread of its own (with its own apartment) within its
// limit: a provider that does not answer is Unreadable, never a wait for
// ever.
BitLockerState RealReadBitLockerState() {
  return RunWithinLimit<BitLockerState>(ReadLimitMs, ReadState).value_or(BitLockerState::Unreadable);
}

BitLockerSuspension RealSuspendBitLockerForOneRestart() {
  // A suspension that lands after the run gave up is taken back: the run
  // flashes nothing and must not leave the disk key in the clear.
  const auto takeBack = [](const BitLockerSuspension& Late) {
    if (Late == BitLockerSuspension::Suspended) {
      Resume();
    }
  };
  return RunWithinLimit<BitLockerSuspension>(SuspendLimitMs, Suspend, takeBack)
      .value_or(BitLockerSuspension::Unreadable);
}

bool RealResumeBitLocker() {
  return RunWithinLimit<bool>(SuspendLimitMs, Resume).value_or(false);
}

BitLockerSuspension RealPlanBitLockerSuspension() {
  return RunWithinLimit<BitLockerSuspension>(ReadLimitMs, Plan).value_or(BitLockerSuspension::Unreadable);
}

}  // namespace platform::seams
