// The system's own words for an error code, for the log and the result:
// "error 5 (Access is denied)", or "error 5" where the system has no text.
#pragma once

#include <windows.h>

#include <string>

namespace update {

std::wstring SystemErrorText(DWORD Error);

}  // namespace update
