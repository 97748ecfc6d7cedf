// The window's process-wide values: the chosen file and the progress.
//
// The UI thread writes the chosen file and its size flag (Browse) and the ME
// decision (start-up) before the worker starts; the run copies what it
// needs when it starts. The progress values belong to the UI thread alone.
#pragma once

#include <windows.h>

#include <cstdint>

#include "platform/Types.h"
#include "update/WindowsSystem.h"

// The firmware file chosen with Browse; only Browse writes it.
extern String SelectedBiosFile;
// The chosen file is larger than 10,000,000 bytes: the ME update then uses
// the 5 MB image.
extern bool LargeBiosFile;
// Progress of the flashing view and of the finishing run-up (0..100).
extern int FlashProgress;
extern int FinishProgress;
// The run-up took the bar's position once; never cleared.
extern bool FinishProgressCaptured;
