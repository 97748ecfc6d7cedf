// Folders an elevated run may trust: what it finds there was written by
// SYSTEM or an administrator, and no one else can replace it.
//
// ProgramData lets every user make folders and files (the creator then owns
// them), so a folder of the expected name proves nothing by its name or by
// its owner alone: a user who made it first, or an entry in its DACL that
// lets users write, would let them plant a lock, a marker or a program
// there. The check reads the folder itself (never what a junction points
// to) and its whole DACL; a folder that fails it is made admin-only before
// it is used (owner Administrators, the protected DACL below), which every
// elevated process may do. (Wine keeps no descriptor of a folder: it shows
// one made from the Unix mode, so there every folder is made so again.)
//
// Contents:
//   AdminOnlySecurity       the descriptor the tool makes such folders with
//   DescriptorIsAdminOnly   the check of a descriptor, on its own for tests
//   IsAdminOnlyFolder       the check of an open folder
//   MakeAdminOnlyFolder     makes a folder so, or makes one that is found so
#pragma once

#include <windows.h>

#include "platform/Types.h"

namespace update {

// Owner Administrators; protected, so nothing of ProgramData's entries
// (which let users make and fill folders) is inherited; full control for
// SYSTEM and Administrators, handed down to everything inside.
inline constexpr const wchar_t* AdminOnlySecurity = L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";

// True when Descriptor's owner is SYSTEM or Administrators and its DACL
// (present and not null) allows no right that writes, deletes, changes the
// security of, or adds to a folder or a file in it to anyone but SYSTEM,
// Administrators, TrustedInstaller and CREATOR OWNER (whose right goes to
// whoever makes an entry: one of the others, once only they can). Entries
// handed down only to children count too: a file made there would carry
// them. Denying entries are ignored: they can only narrow.
bool DescriptorIsAdminOnly(PSECURITY_DESCRIPTOR Descriptor);

// Folder, opened with READ_CONTROL and FILE_FLAG_OPEN_REPARSE_POINT: a real
// folder, no reparse point, and its descriptor admin-only.
bool IsAdminOnlyFolder(HANDLE Folder);

// Makes Folder with AdminOnlySecurity when it is missing (its parent must
// exist); a folder found there that IsAdminOnlyFolder does not trust gets
// AdminOnlySecurity's owner and protected DACL. True when Folder is then a
// real folder (no reparse point) with them; otherwise LastError holds the
// system's error (ERROR_DIRECTORY: a file or a reparse point of that name).
bool MakeAdminOnlyFolder(const String& Folder, DWORD& LastError);

}  // namespace update
