// One Application event log entry per run, so that Windows Event Forwarding
// and the fleet's log collectors see what the tool did on each machine.
//
// The event's source is "BIOSUpdate", its id the run's exit code (ExitCodes.h),
// its type an error for a failure, a warning where the BIOS was flashed but the
// ME firmware was not updated (MeUpdateFailed, MeStateUnknown) or another copy
// was running or a restart comes first (AnotherUpdateRunning, RestartFirst:
// nothing failed, the engine retries), and
// information for success and the restart codes. Its insertion strings are
// %1 the outcome sentence (the registry's LastOutcome), %2 the capsule's path,
// %3 its SHA-256 ("(none)" where there is none). The texts around them are the
// message table inside BIOSUpdate.exe (Messages.mc), one message per exit code,
// so the source is registered with a stable copy of the executable as its
// message file (StableMessageFile).
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "update/RunRecord.h"

namespace update {

inline constexpr const wchar_t* EventSourceName = L"BIOSUpdate";

// Registers the source (if needed) and reports the run's event. The event is
// reported even when the registration cannot be written (a run without
// administrator rights): Event Viewer then shows its strings without the
// texts; so does a run without the stable message file (StableMessageFile),
// which leaves the registration as it was. False when the event could not
// be reported; never throws.
bool WriteRunEvent(const RunRecord& Record);

// The message file the source is registered with: a copy of Executable (the
// running tool, whose message table holds the texts) in the tool's folder
// under ProgramData, beside the default log's folder and as admin-only as it
// (CmTraceLog::DefaultPath makes and judges it). Whichever copy of the tool
// ran last (an engine's cache, Downloads) may be gone tomorrow, and one in a
// folder a user can write lets that user write what administrators read.
// The copy is replaced only when its bytes differ, through a temporary name
// no one can guess. Empty when there is no such folder or no copy.
std::wstring StableMessageFile(const std::wstring& Executable);

// Writes the source's registration under HKLM\EventSourceKey when it is
// missing or differs: EventMessageFile = MessageFile (REG_EXPAND_SZ) and
// TypesSupported = 7 (error, warning, information). True when the
// registration is as wanted afterwards.
bool RegisterRunEventSource(const std::wstring& MessageFile);

// The event log call: RegisterEventSourceW + ReportEventW by default. Wine has
// no event log service (its ReportEvent only traces), so tests replace it and
// record the call.
using ReportEventFn = std::function<bool(WORD Type, DWORD EventId, const std::vector<std::wstring>& Strings)>;
extern ReportEventFn ReportEventSeam;
bool RealReportEvent(WORD Type, DWORD EventId, const std::vector<std::wstring>& Strings);

// The source's registration key under HKLM; tests point it at a key of their
// own, so that they never touch the Services key (a seam).
extern std::wstring EventSourceKey;  // default L"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\BIOSUpdate"

}  // namespace update
