// The ME firmware pre-checks, run once by the main window's creation.
//
// IsMeDriverInstalled asks the registry whether the Intel Management Engine
// Interface driver is installed; without it the tool withholds the update.
// ProbeMeVersions runs the version batch file, which writes the version of
// the ME image delivered with the tool (version_file) and that of the
// machine's ME firmware (version_fw) into its folder, and decides
// from them whether the ME image is to be written.
#pragma once

#include <windows.h>

#include <cstdint>

#include "platform/Types.h"
#include "update/ProcessTree.h"

class TRichEdit;

// The registry places of the driver's value "MEIVersion" under
// HKEY_LOCAL_MACHINE, the second tried only when the first key exists
// without the value, both in the view MeDriverView names: the 32-bit view
// (KEY_WOW64_32KEY) for a WOW64 process, else the native one.
const wchar_t* MeDriverKey1();
const wchar_t* MeDriverKey2();
REGSAM MeDriverView();

bool IsMeDriverInstalled();

// Whether the ME image delivered with the tool should be written.
enum class MeDecision {
  Needed,     // both versions read plainly, the delivered one is newer
  NotNeeded,  // both versions read plainly, the delivered one is not newer
  Unknown,    // either version cannot be read plainly: no decision
};

// The largest version file read; a larger one is not read at all.
inline constexpr std::int64_t MaxVersionFileBytes = 1 << 20;

// Decides from the text of version_file (the delivered image) and that of
// version_fw (the machine's firmware). Each text names its version on a
// line that starts with the marker "FW Version:" (spelled so, case counts),
// followed by one plain blank (U+0020) and the version, which runs to the
// end of its line. The version is a dotted number: two or more parts of the
// digits 0-9, one dot between parts ("11.8.50.3425"); after it either the
// end of the line, or a blank and any text without control characters,
// which does not count ("10.0.0 H" is 10.0.0, "11.8.50.3425 (corporate)" is
// 11.8.50.3425). Parts compare as numbers of any length, leading zeros and
// missing trailing parts counting as 0 (9.1.0 is older than 10.0.0; 10.0
// equals 10.0.0); later lines do not count. Needed only when both texts
// name a version and the delivered one is greater; NotNeeded when it is
// equal or smaller. Unknown for everything else, among it:
//   - no marker; any marker (found without regard to case) spelled
//     otherwise or not at the start of a line;
//   - no blank, another separator (tab, no-break space, two blanks) or an
//     empty version;
//   - a version that does not start with a digit ("v9.1.0", "beta 9",
//     "N/A", "unknown", an error text) or is not a dotted number ("12",
//     "12.", "1..2");
//   - a number followed by anything but a blank or the line's end
//     ("10.0.0a", "12.0.1H", "10.0.0-rc1", a no-break space);
//   - control characters (NUL included) on the version's line;
//   - a second marker that does not name the same number plainly.
MeDecision DecideMeUpdate(const String& DeliveredText, const String& InstalledText);

// The version text a version file names after its first marker, as it
// stands (blanks before it dropped), for the run's records; empty without a
// marker. It decides nothing: DecideMeUpdate does.
String NamedVersionText(const String& Text);

// Runs fwprobe64.bat (WOW64) or fwprobe.bat in the folder the maker's
// programs run from (MakerFolder(), PrivateRun.h), in the run's job, reads
// the two version files from that folder through the two readers (cleared
// first), decides, and deletes the files. Unknown, without running the
// probe, when version files left from before cannot be deleted; Unknown when
// a version file is missing, cannot be read, or is larger than
// MaxVersionFileBytes (then it is not read). Never throws: anything that
// goes wrong is Unknown. It runs on a thread of its own (the window's probe
// beside the start screen) and touches nothing but its two readers, the
// probe and the two files.
//
// Step, when given, receives the probe's command line and how it ended, for
// the run's records (Ending NotStarted when the probe was not run).
struct ProbeStepReport {
  String CommandLine;
  StepResult Result;
};
MeDecision ProbeMeVersions(TRichEdit* VersionFileReader, TRichEdit* VersionFwReader,
                           ProbeStepReport* Step = nullptr) noexcept;
