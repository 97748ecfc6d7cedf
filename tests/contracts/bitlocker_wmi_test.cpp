// BitLocker's state through WMI, read only, with the security levels the
// tool uses: Win32_EncryptableVolume answers only a packet-privacy
// connection of an administrator. Nothing here suspends or changes
// anything. Wine has no BitLocker provider.
#include <gtest/gtest.h>

#include <windows.h>
#include <wbemidl.h>

#include "Contracts.h"
#include "platform/ComApartment.h"
#include "platform/Seams.h"

namespace contracts {
namespace {

using platform::seams::BitLockerState;

// Whether the system has the BitLocker namespace and its class, asked
// without the tool's code: then the tool must not answer NoInterface.
bool SystemHasBitLockerClass() {
  platform::ComApartment apartment(COINIT_MULTITHREADED);
  IWbemLocator* locator = nullptr;
  if (FAILED(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                              reinterpret_cast<void**>(&locator)))) {
    return false;
  }
  IWbemServices* services = nullptr;
  BSTR space = SysAllocString(L"ROOT\\CIMV2\\Security\\MicrosoftVolumeEncryption");
  const HRESULT connected = locator->ConnectServer(space, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &services);
  SysFreeString(space);
  bool found = false;
  if (SUCCEEDED(connected) && services != nullptr) {
    CoSetProxyBlanket(services, RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr, RPC_C_AUTHN_LEVEL_PKT_PRIVACY,
                      RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE);
    BSTR name = SysAllocString(L"Win32_EncryptableVolume");
    IWbemClassObject* volumeClass = nullptr;
    found = SUCCEEDED(services->GetObject(name, 0, nullptr, &volumeClass, nullptr));
    SysFreeString(name);
    if (volumeClass != nullptr) {
      volumeClass->Release();
    }
    services->Release();
  }
  locator->Release();
  return found;
}

const char* Name(BitLockerState State) {
  switch (State) {
    case BitLockerState::NoInterface:
      return "NoInterface";
    case BitLockerState::NotProtected:
      return "NotProtected";
    case BitLockerState::Protected:
      return "Protected";
    case BitLockerState::Unreadable:
      return "Unreadable";
  }
  return "?";
}

TEST(BitLockerWmi, TheWindowsVolumesStateReadsWithTheToolsSecurityLevels) {
  if (UnderWine()) {
    GTEST_SKIP() << WineCannotShow("BitLocker's WMI provider (Wine has none)");
  }
  ASSERT_TRUE(Elevated()) << "BitLocker's interface answers administrators only: run the pack as administrator";
  const BitLockerState state = platform::seams::RealReadBitLockerState();
  RecordProperty("BitLockerState", Name(state));
  EXPECT_NE(state, BitLockerState::Unreadable) << "the tool would refuse every flash on this machine";
  if (SystemHasBitLockerClass()) {
    EXPECT_NE(state, BitLockerState::NoInterface) << "the system has the interface, the tool did not find it";
  } else {
    EXPECT_EQ(state, BitLockerState::NoInterface) << "the system has no interface, the tool read " << Name(state);
  }
}

TEST(BitLockerWmi, TwoReadsAgree) {
  if (UnderWine()) {
    GTEST_SKIP() << WineCannotShow("BitLocker's WMI provider (Wine has none)");
  }
  ASSERT_TRUE(Elevated()) << "BitLocker's interface answers administrators only: run the pack as administrator";
  // Reading changes nothing: a second read finds what the first did.
  const BitLockerState first = platform::seams::RealReadBitLockerState();
  const BitLockerState second = platform::seams::RealReadBitLockerState();
  EXPECT_EQ(Name(first), std::string(Name(second)));
}

}  // namespace
}  // namespace contracts
