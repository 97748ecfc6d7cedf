// Folders a test writes records into, counted as admin-only.
//
// The tool writes its log and result only into folders whose owner and DACL
// let no one but SYSTEM, Administrators and TrustedInstaller write. Wine
// keeps no descriptor (it reports its prefix's user as every file's owner),
// so a test that writes records into a scratch folder answers the folder's
// descriptor through the seam: the tool's own descriptor for the folders at
// and below Root, the previous answer for every other folder.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "platform/Seams.h"
#include "update/AdminOnlyTarget.h"

namespace updatetest {

class TrustedFolders {
 public:
  explicit TrustedFolders(std::wstring Root)
      : FRoot(Plain(std::move(Root))),
        FSeam(update::AdminOnlyTarget::FolderSecuritySeam,
              [this, previous = update::AdminOnlyTarget::FolderSecuritySeam](const std::wstring& Path,
                                                                              HANDLE Folder) {
                return Below(Plain(Path)) ? std::wstring(update::TargetFolderSecurity) : previous(Path, Folder);
              }) {}

 private:
  static std::wstring Plain(std::wstring Path) {
    while (!Path.empty() && (Path.back() == L'\\' || Path.back() == L'/')) {
      Path.pop_back();
    }
    return Path;
  }
  bool Below(const std::wstring& Path) const {
    const auto same = [](const std::wstring& A, const std::wstring& B) {
      return CompareStringOrdinal(A.c_str(), static_cast<int>(A.size()), B.c_str(), static_cast<int>(B.size()),
                                  TRUE) == CSTR_EQUAL;
    };
    return same(Path, FRoot) ||
           (Path.size() > FRoot.size() && Path[FRoot.size()] == L'\\' && same(Path.substr(0, FRoot.size()), FRoot));
  }

  std::wstring FRoot;
  platform::seams::ScopedSeam<std::function<std::wstring(const std::wstring&, HANDLE)>> FSeam;
};

}  // namespace updatetest
