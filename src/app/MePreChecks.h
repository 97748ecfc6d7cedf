// The ME firmware pre-checks, run once by the main window's creation.
//
// IsMeDriverInstalled asks the registry whether the Intel Management Engine
// Interface driver is installed; without it the tool withholds the update.
// ProbeMeVersions runs the version batch file, which writes the version of
// the ME image delivered with the tool (version_file) and that of the
// machine's ME firmware (version_fw) into the tool's folder, and decides
// MeUpdateNeeded from them.
#pragma once

#include "platform/Types.h"

class TRichEdit;

// The registry places of the driver's value "MEIVersion" under
// HKEY_LOCAL_MACHINE, the second tried only when the first key exists
// without the value.
const wchar_t* MeDriverKey1();
const wchar_t* MeDriverKey2();

bool IsMeDriverInstalled();

// Whether the delivered ME image (text of version_file) is newer than the
// machine's firmware (text of version_fw). Each text names its version on a
// line starting with the marker "FW Version:". The dotted numbers the two
// versions start with (10.0.0 of "10.0.0 H") are compared part by part as
// numbers, missing parts counting as 0, so 9.1.0 is older than 10.0.0 and
// equal numbers need no update, whatever text follows them. When either
// version does not start with a number, the texts from the version on (later
// lines included) are compared code unit by code unit. A text without the
// marker: false.
bool IsMeImageNewer(const String& DeliveredText, const String& InstalledText);

// Runs fwprobe64.bat (WOW64) or fwprobe.bat in the tool's folder, reads the
// two version files from that folder through the two readers, sets
// MeUpdateNeeded and deletes the files. Version files left from before that
// cannot be deleted leave MeUpdateNeeded false, without running the probe. A
// file that cannot be read raises the platform's file-open error;
// MeUpdateNeeded then stays false and the files stay where they are.
void ProbeMeVersions(TRichEdit* VersionFileReader, TRichEdit* VersionFwReader);
