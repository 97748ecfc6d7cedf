// The firmware in a run's records, the same for the window and the quiet
// mode: what the machine runs when the run starts (log, result, registry)
// and, at the first run after the restart a flash waited for, whether the
// new BIOS took (log, registry, and an event when it did not).
#pragma once

#include "update/CmTraceLog.h"
#include "update/RunRecord.h"

// Reads the firmware into Record and the log; settles a flash that waited
// for this restart. A run in the flash's own start of Windows settles nothing.
void RecordFirmwareAtStart(update::CmTraceLog& Log, update::RunRecord& Record);

// The firmware as one log line: "BIOS Corvault, 1.07, 03/14/2026; system
// Corvault CV-4400, serial 5CG1234; host PC-0042".
std::wstring FirmwareLogText(const update::FirmwareIdentity& Firmware);
