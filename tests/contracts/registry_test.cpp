// The registry as the tool reads and writes it. The shipped tool is a 32-bit
// program: on 64-bit Windows it reads the ME driver's value in the 32-bit
// view (Wow6432Node) and writes its run record in the 64-bit view, where the
// deployment engines' detection rules look. The record's Boot subkey is
// volatile: Windows drops it at the next start, which is how a pending
// restart is told from a restart that happened.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "Contracts.h"

namespace contracts {
namespace {

bool ReadNumber(HKEY Root, const std::wstring& Path, REGSAM View, DWORD& Value) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(Root, Path.c_str(), 0, KEY_QUERY_VALUE | View, &key) != ERROR_SUCCESS) {
    return false;
  }
  DWORD type = 0;
  DWORD size = sizeof(Value);
  const bool read = RegQueryValueExW(key, L"Mark", nullptr, &type, reinterpret_cast<BYTE*>(&Value), &size) ==
                        ERROR_SUCCESS &&
                    type == REG_DWORD;
  RegCloseKey(key);
  return read;
}

TEST(RegistryViews, The32BitViewIsWow6432NodeOfThe64BitView) {
  ASSERT_TRUE(Elevated()) << "the registry contracts need HKLM: run the pack as administrator";
  TestKey key32(L"BIOSUpdateContractViews", KEY_WOW64_32KEY);
  ASSERT_NE(key32.Get(), nullptr);
  const DWORD mark = 0x32;
  ASSERT_EQ(RegSetValueExW(key32.Get(), L"Mark", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&mark), sizeof(mark)),
            ERROR_SUCCESS);

  DWORD value = 0;
  EXPECT_TRUE(ReadNumber(HKEY_LOCAL_MACHINE, L"SOFTWARE\\WOW6432Node\\Corvault\\BIOSUpdateContractViews",
                         KEY_WOW64_64KEY, value));
  EXPECT_EQ(value, mark);
  EXPECT_FALSE(ReadNumber(HKEY_LOCAL_MACHINE, key32.Path(), KEY_WOW64_64KEY, value))
      << "a value of the 32-bit view shows in the 64-bit view";
}

TEST(RegistryViews, The64BitViewIsNotSeenFromThe32BitView) {
  ASSERT_TRUE(Elevated()) << "the registry contracts need HKLM: run the pack as administrator";
  TestKey key64(L"BIOSUpdateContractViews64", KEY_WOW64_64KEY);
  ASSERT_NE(key64.Get(), nullptr);
  const DWORD mark = 0x64;
  ASSERT_EQ(RegSetValueExW(key64.Get(), L"Mark", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&mark), sizeof(mark)),
            ERROR_SUCCESS);
  DWORD value = 0;
  EXPECT_TRUE(ReadNumber(HKEY_LOCAL_MACHINE, key64.Path(), KEY_WOW64_64KEY, value));
  EXPECT_EQ(value, mark);
  EXPECT_FALSE(ReadNumber(HKEY_LOCAL_MACHINE, key64.Path(), KEY_WOW64_32KEY, value))
      << "a value of the 64-bit view shows in the 32-bit view";
}

TEST(VolatileKey, IsOpenedAgainWithItsValuesAndTakesOnlyVolatileSubkeys) {
  ASSERT_TRUE(Elevated()) << "the registry contracts need HKLM: run the pack as administrator";
  TestKey record(L"BIOSUpdateContractBoot", KEY_WOW64_64KEY);
  ASSERT_NE(record.Get(), nullptr);

  HKEY boot = nullptr;
  DWORD disposition = 0;
  ASSERT_EQ(RegCreateKeyExW(record.Get(), L"Boot", 0, nullptr, REG_OPTION_VOLATILE, KEY_ALL_ACCESS | KEY_WOW64_64KEY,
                            nullptr, &boot, &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
  const wchar_t id[] = L"{boot id}";
  EXPECT_EQ(RegSetValueExW(boot, L"BootId", 0, REG_SZ, reinterpret_cast<const BYTE*>(id), sizeof(id)), ERROR_SUCCESS);
  HKEY child = nullptr;
  EXPECT_EQ(RegCreateKeyExW(boot, L"Lasting", 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &child,
                            nullptr),
            static_cast<LONG>(ERROR_CHILD_MUST_BE_VOLATILE));
  if (child != nullptr) {
    RegCloseKey(child);
  }
  RegCloseKey(boot);

  // A second caller in the same start of Windows opens the same key.
  boot = nullptr;
  ASSERT_EQ(RegCreateKeyExW(record.Get(), L"Boot", 0, nullptr, REG_OPTION_VOLATILE, KEY_ALL_ACCESS | KEY_WOW64_64KEY,
                            nullptr, &boot, &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
  wchar_t read[32] = {};
  DWORD size = sizeof(read);
  EXPECT_EQ(RegGetValueW(boot, nullptr, L"BootId", RRF_RT_REG_SZ, nullptr, read, &size), ERROR_SUCCESS);
  EXPECT_STREQ(read, id);
  RegCloseKey(boot);
}

TEST(VolatileKey, AskingForAVolatileKeyWhereALastingOneExistsOpensTheLastingOne) {
  ASSERT_TRUE(Elevated()) << "the registry contracts need HKLM: run the pack as administrator";
  TestKey record(L"BIOSUpdateContractBoot", KEY_WOW64_64KEY);
  ASSERT_NE(record.Get(), nullptr);
  HKEY lasting = nullptr;
  ASSERT_EQ(RegCreateKeyExW(record.Get(), L"Boot", 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, &lasting, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(lasting);

  HKEY boot = nullptr;
  DWORD disposition = 0;
  ASSERT_EQ(RegCreateKeyExW(record.Get(), L"Boot", 0, nullptr, REG_OPTION_VOLATILE, KEY_ALL_ACCESS | KEY_WOW64_64KEY,
                            nullptr, &boot, &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
  // It stays lasting: it takes a lasting subkey, which a volatile key refuses.
  HKEY child = nullptr;
  EXPECT_EQ(RegCreateKeyExW(boot, L"Lasting", 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &child,
                            nullptr),
            ERROR_SUCCESS);
  if (child != nullptr) {
    RegCloseKey(child);
  }
  RegCloseKey(boot);
}

}  // namespace
}  // namespace contracts
