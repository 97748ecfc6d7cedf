// Where the tool's process looks for libraries.
//
// The tool runs as administrator, often from a downloads folder that other
// programs can write to. A library planted there under the name of one that
// Windows loads late (for the file dialog, the imaging component, ...) must
// not be loaded into the elevated process. So, before anything loads a
// library, the search is restricted to the system folder, and the tool's own
// libraries are loaded by their full path only.
//
// Class index:
//   RestrictLibrarySearch   the process searches System32 only from now on
//   LoadLibraryFromPath     one library by its full path, its imports from System32
#pragma once

#include <windows.h>

#include "platform/Types.h"

namespace platform {

// Leaves the application folder and the current directory out of every later
// search by name. True when the system could restrict the default search
// (Windows 8 and later, or Windows 7 with its loader update); otherwise only
// the current directory is dropped, and the answer is false.
bool RestrictLibrarySearch();

// Loads the library at FullPath and nothing of the same name elsewhere; its
// own imports come from System32. Null when it cannot be loaded. A damaged
// image fails quietly, without the system's hard-error box.
HMODULE LoadLibraryFromPath(const String& FullPath);

}  // namespace platform
