// BitLocker on the Windows volume, through the system's documented WMI
// class Win32_EncryptableVolume: read the protection state and, when it is
// on, suspend the key protectors for one restart.
//
// WMI rather than the manage-bde command: its answers are numbers, not
// console text in the user's language; no child process is needed, so a
// 32-bit tool on 64-bit Windows does not have to find its way past the
// System32 redirection to the 64-bit command; and a missing interface is a
// distinct error (an unknown namespace or class), not a missing program.
#include "platform/Seams.h"

#include <objbase.h>
#include <oleauto.h>
#include <wbemidl.h>

#include <utility>

#include "platform/ComApartment.h"

namespace platform::seams {
namespace {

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

// GetProtectionStatus: 0 off (also when suspended), 1 on, 2 unknown (a locked volume).
constexpr LONG ProtectionOff = 0;
constexpr LONG ProtectionOn = 1;

bool IsMissingInterface(HRESULT Result) {
  return Result == static_cast<HRESULT>(WBEM_E_INVALID_NAMESPACE) ||
         Result == static_cast<HRESULT>(WBEM_E_INVALID_CLASS);
}

// The BitLocker provider refuses callers below packet privacy. An object
// that is not a proxy (an in-process provider) has nothing to secure.
bool RequirePrivacy(IUnknown* Object) {
  const HRESULT result = CoSetProxyBlanket(Object, RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr,
                                           RPC_C_AUTHN_LEVEL_PKT_PRIVACY, RPC_C_IMP_LEVEL_IMPERSONATE, nullptr,
                                           EOAC_NONE);
  return SUCCEEDED(result) || result == E_NOINTERFACE;
}

// A uint32 property of a WMI object; WMI hands it over as VT_I4.
bool ReadUInt32(IWbemClassObject* Object, const wchar_t* Name, LONG& Value) {
  Variant value;
  if (FAILED(Object->Get(Name, 0, value.Address(), nullptr, nullptr)) || value.Value().vt != VT_I4) {
    return false;
  }
  Value = value.Value().lVal;
  return true;
}

// Runs a method of the volume and checks its ReturnValue; Out keeps the
// out-parameters.
bool CallVolumeMethod(IWbemServices* Services, BSTR VolumePath, const wchar_t* Method, IWbemClassObject* In,
                      ComRef<IWbemClassObject>& Out) {
  BString method(Method);
  if (FAILED(Services->ExecMethod(VolumePath, method.Get(), 0, nullptr, In, Out.Put(), nullptr)) || !Out) {
    return false;
  }
  LONG returned = -1;
  return ReadUInt32(Out.Get(), L"ReturnValue", returned) && returned == 0;
}

bool ReadProtection(IWbemServices* Services, BSTR VolumePath, LONG& Protection) {
  ComRef<IWbemClassObject> out;
  return CallVolumeMethod(Services, VolumePath, L"GetProtectionStatus", nullptr, out) &&
         ReadUInt32(out.Get(), L"ProtectionStatus", Protection);
}

// DisableKeyProtectors with DisableCount 1: Windows turns the protectors on
// again at the next start. A system whose method takes no count (Windows 7)
// would suspend without end, so it counts as a refusal.
bool SuspendForOneRestart(IWbemServices* Services, BSTR VolumePath) {
  BString className(VolumeClass);
  ComRef<IWbemClassObject> volumeClass;
  if (FAILED(Services->GetObject(className.Get(), 0, nullptr, volumeClass.Put(), nullptr)) || !volumeClass) {
    return false;
  }
  ComRef<IWbemClassObject> signature;
  if (FAILED(volumeClass->GetMethod(L"DisableKeyProtectors", 0, signature.Put(), nullptr)) || !signature) {
    return false;
  }
  ComRef<IWbemClassObject> in;
  if (FAILED(signature->SpawnInstance(0, in.Put())) || !in) {
    return false;
  }
  Variant count(1);
  if (FAILED(in->Put(L"DisableCount", 0, count.Address(), 0))) {
    return false;
  }
  ComRef<IWbemClassObject> out;
  if (!CallVolumeMethod(Services, VolumePath, L"DisableKeyProtectors", in.Get(), out)) {
    return false;
  }
  // Only a volume that now reads "off" is safe to flash under.
  LONG protection = ProtectionOn;
  return ReadProtection(Services, VolumePath, protection) && protection == ProtectionOff;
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

}  // namespace

BitLockerSuspension RealSuspendBitLocker() {
  platform::ComApartment apartment;
  ComRef<IWbemLocator> locator;
  if (FAILED(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                              reinterpret_cast<void**>(locator.Put())))) {
    return BitLockerSuspension::Unreadable;
  }
  BString space(Namespace);
  ComRef<IWbemServices> services;
  const HRESULT connected =
      locator->ConnectServer(space.Get(), nullptr, nullptr, nullptr, 0, nullptr, nullptr, services.Put());
  if (IsMissingInterface(connected)) {
    return BitLockerSuspension::NoInterface;
  }
  if (FAILED(connected) || !services || !RequirePrivacy(services.Get())) {
    return BitLockerSuspension::Unreadable;
  }

  String drive;
  if (!WindowsDrive(drive)) {
    return BitLockerSuspension::Unreadable;
  }
  // The drive is a letter and a colon from the system: nothing to quote.
  BString language(L"WQL");
  BString query((L"SELECT * FROM Win32_EncryptableVolume WHERE DriveLetter = '" + drive + L"'").c_str());
  ComRef<IEnumWbemClassObject> volumes;
  const HRESULT queried = services->ExecQuery(language.Get(), query.Get(), WBEM_FLAG_FORWARD_ONLY, nullptr,
                                              volumes.Put());
  if (IsMissingInterface(queried)) {
    return BitLockerSuspension::NoInterface;
  }
  if (FAILED(queried) || !volumes || !RequirePrivacy(volumes.Get())) {
    return BitLockerSuspension::Unreadable;
  }
  ComRef<IWbemClassObject> volume;
  ULONG found = 0;
  const HRESULT next = volumes->Next(WBEM_INFINITE, 1, volume.Put(), &found);
  if (IsMissingInterface(next)) {
    return BitLockerSuspension::NoInterface;
  }
  if (FAILED(next)) {
    return BitLockerSuspension::Unreadable;
  }
  if (found == 0 || !volume) {
    // The class lists every volume BitLocker can encrypt; one it does not
    // list cannot be protected by it.
    return BitLockerSuspension::NotProtected;
  }
  Variant path;
  if (FAILED(volume->Get(L"__PATH", 0, path.Address(), nullptr, nullptr)) || path.Value().vt != VT_BSTR) {
    return BitLockerSuspension::Unreadable;
  }
  const BSTR volumePath = path.Value().bstrVal;

  LONG protection = -1;
  if (!ReadProtection(services.Get(), volumePath, protection)) {
    return BitLockerSuspension::Unreadable;
  }
  if (protection == ProtectionOff) {
    return BitLockerSuspension::NotProtected;
  }
  if (protection != ProtectionOn) {
    return BitLockerSuspension::Unreadable;
  }
  return SuspendForOneRestart(services.Get(), volumePath) ? BitLockerSuspension::Suspended
                                                          : BitLockerSuspension::Refused;
}

}  // namespace platform::seams
