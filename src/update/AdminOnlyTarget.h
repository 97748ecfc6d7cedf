// A file the elevated tool writes where it is told to (the log, /log:,
// /result:): only inside a folder that no one but SYSTEM, Administrators
// and TrustedInstaller may write, and never through a link.
//
// The tool runs as an administrator or as SYSTEM. A path an engine names
// may lie in a folder a user can write (a package cache, a kit copied to
// Downloads); a user could then put a link there under the file's name, so
// that the tool appends to or replaces a file of the system's, or swap the
// folder for a junction between the check and the write. So:
//   - the folder is opened once, as itself (never what a junction there
//     points to), must be the folder the path names (its final path is the
//     path, so no junction above it leads elsewhere), and is judged on its
//     owner and every entry of its DACL (OnlyAdministratorsCanWrite);
//   - a folder that is missing is made, with the folders above it that are
//     missing, with TargetFolderSecurity; one this process made is trusted
//     without reading its descriptor back (it was set as it was made);
//   - files are opened by name relative to the folder's handle, never by
//     path, with the link itself opened rather than followed: a reparse
//     point (symbolic link, junction, mount point), a folder or a file with
//     more than one name (a hard link, which would write another file too)
//     is refused.
// Nothing here throws or shows anything.
//
// Contents:
//   OnlyAdministratorsCanWrite   the judgement of a folder's owner and DACL (SDDL)
//   TargetFolderSecurity         the descriptor missing folders are made with
//   AdminOnlyTarget              the checked folder of a target file, and the opens inside it
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "platform/Handles.h"

namespace update {

// Whether only SYSTEM, Administrators and TrustedInstaller can change what
// is in a folder with the descriptor Sddl (owner and DACL): its owner is one
// of them (an owner can always rewrite the DACL), it has a DACL (none lets
// everyone in), and every allowing entry that applies to the folder itself
// and grants a right to add, change or delete files, attributes, the DACL or
// the owner names one of them. Entries only inherited by what is made inside
// (INHERIT_ONLY) do not apply to the folder; denying entries only take away.
bool OnlyAdministratorsCanWrite(const std::wstring& Sddl);

// Owner Administrators; protected, so nothing a user may do in the folder
// above is inherited; full control for SYSTEM and Administrators, read for
// Users (an admin reads the log without elevating).
inline constexpr const wchar_t* TargetFolderSecurity = L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FR;;;BU)";

class AdminOnlyTarget {
 public:
  enum class Disposition { OpenExisting, OpenOrCreate, CreateNew };

  // Judges the folder of File (a full or relative path), making it when
  // missing, and holds it open. Usable() tells whether files may be written
  // there; Refusal() says why not.
  explicit AdminOnlyTarget(const std::wstring& File) noexcept;
  AdminOnlyTarget(const AdminOnlyTarget&) = delete;
  AdminOnlyTarget& operator=(const AdminOnlyTarget&) = delete;

  bool Usable() const noexcept { return static_cast<bool>(FFolder); }
  // Why the target is refused ("C:\Temp: users may write to this folder"); empty when usable.
  const std::wstring& Refusal() const noexcept { return FRefusal; }
  // The file's full path and its name in the folder.
  const std::wstring& Path() const noexcept { return FPath; }
  const std::wstring& Name() const noexcept { return FName; }

  // Opens Name (one name, no folder) in the folder with Access and Share,
  // never following a link; new files get the folder's inherited security.
  // Refuses (no handle, Refusal says why, ERROR_BAD_FILE_TYPE in Error) a
  // reparse point, a folder and a file with more than one link. Otherwise
  // Error is the system's: ERROR_FILE_NOT_FOUND when OpenExisting finds
  // none, ERROR_FILE_EXISTS when CreateNew finds one.
  UniqueHandle Open(const std::wstring& Name, ACCESS_MASK Access, DWORD Share, Disposition How, DWORD& Error,
                    std::wstring& Refusal) const noexcept;

  // Whether Name may be replaced: absent, or a plain file with one link.
  bool Replaceable(const std::wstring& Name, std::wstring& Refusal) const noexcept;

  // Why File may not be written at all: its folder is refused or cannot be
  // opened or made, or a reparse point, a folder or a file with a second
  // name is in its place; empty when it may (an absent file may be made).
  static std::wstring RefusalFor(const std::wstring& File);

  // Gives File (open with DELETE) the name Name in the folder, replacing a
  // file of that name when there is one. Check Replaceable first.
  bool Rename(HANDLE File, const std::wstring& Name) const noexcept;

  // The owner and DACL of the folder open as Folder (found at Path), as SDDL
  // ("O:BAD:P(A;OICI;FA;;;SY)..."); empty when unreadable. Tests give
  // folders descriptors, which Wine does not keep (it reports the prefix's
  // user and a DACL made from the Unix mode for every file).
  static std::function<std::wstring(const std::wstring& Path, HANDLE Folder)> FolderSecuritySeam;

 private:
  bool OpenFolder(const std::wstring& Folder);

  std::wstring FPath;
  std::wstring FName;
  std::wstring FRefusal;
  UniqueHandle FFolder;
};

}  // namespace update
