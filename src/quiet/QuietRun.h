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

namespace quiet {

// Runs Parsed (a /check or an /install) to its end and answers the exit code.
// LibrarySearchRestricted is what RestrictLibrarySearch answered at start:
// an elevated run that could not restrict the search (a library planted in
// the tool's folder could load) refuses with UnexpectedError and says why.
update::ExitCode RunQuiet(const Options& Parsed, bool LibrarySearchRestricted = true);

// The process entry's part for a command line: bad arguments, the usage, or
// RunQuiet; the process's exit code.
int QuietMain(const std::vector<std::wstring>& Arguments, bool LibrarySearchRestricted = true);

}  // namespace quiet
