// Which firmware the machine runs, and which machine it is: what a fleet
// compares before and after a flash to learn whether the new BIOS took.
//
// Windows reads the SMBIOS tables at every start and keeps a copy of the
// BIOS and system strings under HKLM\HARDWARE\DESCRIPTION\System\BIOS (a
// volatile key, made anew at each start); the serial number is only in the
// tables themselves (GetSystemFirmwareTable 'RSMB': type 0 for the BIOS,
// type 1 for the system). The reader takes the system's copy first, as the
// BIOS the running Windows started on, and the tables for what the copy
// lacks.
//
// Class index:
//   FirmwareIdentity        the strings, and the BIOS's own text for a comparison
//   ParseSmbios             the strings in an 'RSMB' table as Windows returns it
//   ReadFirmwareIdentity / FirmwareIdentitySeam
//                           this machine, now; a test gives its own
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace update {

struct FirmwareIdentity {
  std::wstring BiosVendor;          // "Corvault Systems"
  std::wstring BiosVersion;         // "1.07"
  std::wstring BiosReleaseDate;     // as the firmware spells it: "03/14/2026"
  std::wstring SystemManufacturer;  // "Corvault"
  std::wstring SystemProduct;       // "CV-4400"
  std::wstring SerialNumber;        // the system's, from SMBIOS type 1
  std::wstring HostName;            // the DNS host name

  // The running BIOS in one line, "vendor, version, date"; what a flash
  // records as replaced and a later start compares. Empty when none of the
  // three was read.
  std::wstring BiosText() const;
};

// The strings of the BIOS (type 0) and system (type 1) structures in Data,
// the whole answer of GetSystemFirmwareTable('RSMB', 0, ...): its 8-byte
// header, then the structures. A damaged or cut table yields what was read
// before the damage; HostName stays empty.
FirmwareIdentity ParseSmbios(const std::vector<std::uint8_t>& Data);

using FirmwareIdentityFn = std::function<FirmwareIdentity()>;
extern FirmwareIdentityFn FirmwareIdentitySeam;
// The system's copy under HKEY_LOCAL_MACHINE; tests point it elsewhere.
extern std::wstring FirmwareRegistryKey;  // default L"HARDWARE\\DESCRIPTION\\System\\BIOS"

// The real reading: the system's copy, the SMBIOS tables for the rest, the host name.
FirmwareIdentity RealFirmwareIdentity();
// Through the seam.
FirmwareIdentity ReadFirmwareIdentity();

}  // namespace update
