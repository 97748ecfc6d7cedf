// The quiet front end: the update run as a deployment engine starts it,
// as SYSTEM and without a desktop. No window, no message box, no file
// dialog and no hard-error box appears; the board maker's programs stay
// hidden; every wait before the flash is bounded by the step limits. The
// run is told through its exit code, the log, the JSON result (when asked
// for), the registry record and an Application event.
#pragma once

#include "update/UpdateRun.h"
#include "quiet/CommandLine.h"
#include "update/ExitCodes.h"
#include "update/CmTraceLog.h"
#include "update/RunRecord.h"

#include <functional>
#include <string>
#include <vector>

namespace quiet {

// Runs Parsed (a /check or an /install) to its end and answers the exit code.
// LibrarySearchRestricted is what RestrictLibrarySearch answered at start:
// an elevated run that could not restrict the search (a library planted in
// the tool's folder could load) refuses with UnexpectedError and says why.
update::ExitCode RunQuiet(const Options& Parsed, bool LibrarySearchRestricted = true);

// The end of a quiet run whose Record holds its outcome: the result file,
// the log's closing line, the registry record and the event, all written
// before a restart is asked for (/restart, when the run left one needed).
// Only RestartNeeded becomes RestartStarted; a refused restart is logged
// with the system's reason and the records are written again with the
// code the run had. Answers the exit code.
update::ExitCode FinishQuietRun(const Options& Parsed, update::CmTraceLog& Log, update::RunRecord& Record);

// Why the run must not start with Parsed's /log: or /result: (empty when
// it may): the tool runs elevated and writes them only as AdminOnlyTarget
// allows (a folder only SYSTEM, Administrators and TrustedInstaller may
// write, made so when missing; no link, no file with a second name). An
// engine that asked for a result must not get a flash without one, so a
// refused target ends the run before anything is touched, with
// BadArguments and the reason in the default log.
std::wstring RecordTargetRefusal(const Options& Parsed);

// Writes the usage to the console the tool was started from (or to its
// redirected output); false when there is none. Tests replace the seam.
bool WriteUsageToConsole(const std::wstring& Text);
using UsageOutputFn = std::function<bool(const std::wstring& Text)>;
extern UsageOutputFn UsageToConsoleSeam;

// The process entry's part for a command line: bad arguments, the usage, or
// RunQuiet; the process's exit code.
int QuietMain(const std::vector<std::wstring>& Arguments, bool LibrarySearchRestricted = true);

}  // namespace quiet
