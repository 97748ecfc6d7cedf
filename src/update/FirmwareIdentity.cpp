#include "update/FirmwareIdentity.h"

#include <algorithm>

#include "platform/Handles.h"

namespace update {

FirmwareIdentityFn FirmwareIdentitySeam = [] { return RealFirmwareIdentity(); };
std::wstring FirmwareRegistryKey = L"HARDWARE\\DESCRIPTION\\System\\BIOS";

namespace {

// SMBIOS strings are meant to be ASCII; firmware pads them with blanks and
// some put bytes above 127 in them. Those become '?': a record must stay
// one readable line.
std::wstring SmbiosText(const char* Text, std::size_t Length) {
  std::wstring text;
  for (std::size_t i = 0; i < Length; ++i) {
    const unsigned char c = static_cast<unsigned char>(Text[i]);
    text.push_back(c >= 32 && c < 127 ? static_cast<wchar_t>(c) : L'?');
  }
  const auto first = text.find_first_not_of(L' ');
  if (first == std::wstring::npos) {
    return L"";
  }
  return text.substr(first, text.find_last_not_of(L' ') - first + 1);
}

// String Number (1-based) of the structure whose string set starts at
// Strings and ends before End; empty for 0 or a number past the set.
std::wstring StructureString(const std::uint8_t* Strings, const std::uint8_t* End, std::uint8_t Number) {
  if (Number == 0) {
    return L"";
  }
  const std::uint8_t* at = Strings;
  for (std::uint8_t n = 1; at < End && *at != 0; ++n) {
    const std::uint8_t* stop = at;
    while (stop < End && *stop != 0) ++stop;
    if (stop == End) {
      return L"";  // a string without its end: the table was cut
    }
    if (n == Number) {
      return SmbiosText(reinterpret_cast<const char*>(at), static_cast<std::size_t>(stop - at));
    }
    at = stop + 1;
  }
  return L"";
}

std::wstring ReadRegistryText(HKEY Key, const wchar_t* Name) {
  DWORD type = 0;
  DWORD bytes = 0;
  if (RegQueryValueExW(Key, Name, nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS || type != REG_SZ ||
      bytes > 4096) {
    return L"";
  }
  std::wstring text(bytes / sizeof(wchar_t) + 1, L'\0');
  bytes = static_cast<DWORD>(text.size() * sizeof(wchar_t));
  if (RegQueryValueExW(Key, Name, nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &bytes) != ERROR_SUCCESS ||
      type != REG_SZ) {
    return L"";
  }
  text.resize(bytes / sizeof(wchar_t));
  while (!text.empty() && (text.back() == L'\0' || text.back() == L' ')) {
    text.pop_back();
  }
  return text;
}

void FillEmpty(std::wstring& Field, const std::wstring& Other) {
  if (Field.empty()) {
    Field = Other;
  }
}

}  // namespace

std::wstring FirmwareIdentity::BiosText() const {
  if (BiosVendor.empty() && BiosVersion.empty() && BiosReleaseDate.empty()) {
    return L"";
  }
  return BiosVendor + L", " + BiosVersion + L", " + BiosReleaseDate;
}

FirmwareIdentity ParseSmbios(const std::vector<std::uint8_t>& Data) {
  FirmwareIdentity identity;
  // RawSMBIOSData: calling method, major, minor, DMI revision (a byte each),
  // then the length of the table (a DWORD) and the table.
  constexpr std::size_t HeaderSize = 8;
  if (Data.size() < HeaderSize) {
    return identity;
  }
  const std::uint32_t length = Data[4] | (Data[5] << 8) | (Data[6] << 16) | (std::uint32_t(Data[7]) << 24);
  const std::uint8_t* at = Data.data() + HeaderSize;
  const std::uint8_t* const end = at + std::min<std::size_t>(length, Data.size() - HeaderSize);
  bool bios = false;
  bool system = false;
  // Each structure: type, length of its formatted part (header included),
  // handle; then its strings, each ending in NUL, the set in a second NUL.
  while (end - at >= 4 && !(bios && system)) {
    const std::uint8_t type = at[0];
    const std::uint8_t formatted = at[1];
    if (formatted < 4 || formatted > end - at) {
      break;
    }
    const std::uint8_t* strings = at + formatted;
    const std::uint8_t* next = strings;
    while (end - next >= 2 && !(next[0] == 0 && next[1] == 0)) ++next;
    if (end - next < 2) {
      break;
    }
    const auto field = [&](std::size_t Offset) -> std::uint8_t { return Offset < formatted ? at[Offset] : 0; };
    if (type == 0 && !bios) {
      bios = true;
      identity.BiosVendor = StructureString(strings, next + 1, field(4));
      identity.BiosVersion = StructureString(strings, next + 1, field(5));
      identity.BiosReleaseDate = StructureString(strings, next + 1, field(8));
    } else if (type == 1 && !system) {
      system = true;
      identity.SystemManufacturer = StructureString(strings, next + 1, field(4));
      identity.SystemProduct = StructureString(strings, next + 1, field(5));
      identity.SerialNumber = StructureString(strings, next + 1, field(7));
    } else if (type == 127) {
      break;  // end of table
    }
    at = next + 2;
  }
  return identity;
}

FirmwareIdentity RealFirmwareIdentity() {
  FirmwareIdentity identity;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, FirmwareRegistryKey.c_str(), 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, &key) ==
      ERROR_SUCCESS) {
    UniqueHKey bios(key);
    identity.BiosVendor = ReadRegistryText(bios.get(), L"BIOSVendor");
    identity.BiosVersion = ReadRegistryText(bios.get(), L"BIOSVersion");
    identity.BiosReleaseDate = ReadRegistryText(bios.get(), L"BIOSReleaseDate");
    identity.SystemManufacturer = ReadRegistryText(bios.get(), L"SystemManufacturer");
    identity.SystemProduct = ReadRegistryText(bios.get(), L"SystemProductName");
  }
  // The provider signature 'RSMB', as the documentation spells it, as one number.
  constexpr DWORD Rsmb = (DWORD('R') << 24) | (DWORD('S') << 16) | (DWORD('M') << 8) | DWORD('B');
  const UINT size = GetSystemFirmwareTable(Rsmb, 0, nullptr, 0);
  if (size > 0 && size <= (16u << 20)) {
    std::vector<std::uint8_t> table(size);
    if (GetSystemFirmwareTable(Rsmb, 0, table.data(), size) == size) {
      const FirmwareIdentity smbios = ParseSmbios(table);
      FillEmpty(identity.BiosVendor, smbios.BiosVendor);
      FillEmpty(identity.BiosVersion, smbios.BiosVersion);
      FillEmpty(identity.BiosReleaseDate, smbios.BiosReleaseDate);
      FillEmpty(identity.SystemManufacturer, smbios.SystemManufacturer);
      FillEmpty(identity.SystemProduct, smbios.SystemProduct);
      FillEmpty(identity.SerialNumber, smbios.SerialNumber);
    }
  }
  wchar_t host[256] = {};
  DWORD length = 256;
  if (GetComputerNameExW(ComputerNameDnsHostname, host, &length)) {
    identity.HostName.assign(host, length);
  }
  return identity;
}

FirmwareIdentity ReadFirmwareIdentity() {
  try {
    return FirmwareIdentitySeam();
  } catch (...) {
    return FirmwareIdentity();
  }
}

}  // namespace update
