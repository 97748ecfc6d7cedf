// The run's private folder as Windows reads it back: the folder the
// capsule copy is checked and flashed from must be closed to a standard
// user, or a user's program could swap the capsule between check and flash.
// Wine keeps no DACLs (it derives a file's descriptor from its Unix mode),
// so only Windows can answer.
#include <gtest/gtest.h>

#include <windows.h>
#include <aclapi.h>

#include <memory>
#include <string>

#include "Contracts.h"
#include "update/PrivateCapsule.h"

namespace contracts {
namespace {

struct LocalFreer {
  void operator()(void* Memory) const { LocalFree(Memory); }
};
struct HandleCloser {
  void operator()(HANDLE Handle) const { CloseHandle(Handle); }
};
using LocalMemory = std::unique_ptr<void, LocalFreer>;
using UniqueHandle = std::unique_ptr<void, HandleCloser>;

struct Security {
  LocalMemory Descriptor;
  PSID Owner = nullptr;
  PACL Dacl = nullptr;
};

Security ReadSecurity(const std::wstring& Path) {
  Security security;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoW(Path.c_str(), SE_FILE_OBJECT,
                            OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                            &security.Owner, nullptr, &security.Dacl, nullptr, &descriptor) == ERROR_SUCCESS) {
    security.Descriptor.reset(descriptor);
  }
  return security;
}

bool IsWellKnown(PSID Sid, WELL_KNOWN_SID_TYPE Type) {
  return Sid != nullptr && IsWellKnownSid(Sid, Type);
}

// This process's token as a standard user's: Administrators and the
// account itself (SYSTEM, when the pack runs as SYSTEM) only deny, every
// privilege dropped. An identification token is all AccessCheck needs.
UniqueHandle StandardUserToken() {
  HANDLE own = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_DUPLICATE | TOKEN_QUERY | TOKEN_ASSIGN_PRIMARY, &own)) {
    return nullptr;
  }
  UniqueHandle ownToken(own);
  BYTE administrators[SECURITY_MAX_SID_SIZE];
  BYTE system[SECURITY_MAX_SID_SIZE];
  DWORD size = sizeof(administrators);
  CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, administrators, &size);
  size = sizeof(system);
  CreateWellKnownSid(WinLocalSystemSid, nullptr, system, &size);
  BYTE userBuffer[256] = {};
  DWORD userSize = 0;
  GetTokenInformation(own, TokenUser, userBuffer, sizeof(userBuffer), &userSize);
  SID_AND_ATTRIBUTES disabled[3] = {{administrators, 0}, {system, 0},
                                    {reinterpret_cast<TOKEN_USER*>(userBuffer)->User.Sid, 0}};
  HANDLE restricted = nullptr;
  if (!CreateRestrictedToken(own, DISABLE_MAX_PRIVILEGE, 3, disabled, 0, nullptr, 0, nullptr, &restricted)) {
    return nullptr;
  }
  UniqueHandle restrictedToken(restricted);
  HANDLE identification = nullptr;
  if (!DuplicateTokenEx(restricted, TOKEN_QUERY, nullptr, SecurityIdentification, TokenImpersonation,
                        &identification)) {
    return nullptr;
  }
  return UniqueHandle(identification);
}

UniqueHandle OwnIdentificationToken() {
  HANDLE own = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_DUPLICATE | TOKEN_QUERY, &own)) {
    return nullptr;
  }
  UniqueHandle ownToken(own);
  HANDLE identification = nullptr;
  if (!DuplicateTokenEx(own, TOKEN_QUERY, nullptr, SecurityIdentification, TokenImpersonation, &identification)) {
    return nullptr;
  }
  return UniqueHandle(identification);
}

// Whether Token may have every right of Access on what Descriptor guards.
bool Allowed(const Security& Object, HANDLE Token, DWORD Access) {
  GENERIC_MAPPING mapping = {FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE, FILE_ALL_ACCESS};
  BYTE privileges[256] = {};
  DWORD privilegesSize = sizeof(privileges);
  DWORD granted = 0;
  BOOL status = FALSE;
  if (!AccessCheck(Object.Descriptor.get(), Token, Access, &mapping, reinterpret_cast<PRIVILEGE_SET*>(privileges),
                   &privilegesSize, &granted, &status)) {
    ADD_FAILURE() << "AccessCheck failed: " << GetLastError();
    return false;
  }
  return status != FALSE;
}

// A private copy of a small capsule, made as the elevated tool makes it.
class PrivateCopy {
 public:
  PrivateCopy() {
    const std::wstring source = FScratch.Path() + L"\\demo.cap";
    EXPECT_TRUE(WriteText(source, std::string(4096, 'C')));
    FCopy = PrivateCapsule::Make(source);
  }
  bool Made() const { return FCopy != nullptr; }
  PrivateCapsule& Capsule() { return *FCopy; }
  const std::wstring& File() const { return FCopy->Path(); }
  std::wstring Folder() const { return File().substr(0, File().find_last_of(L'\\')); }

 private:
  ScratchFolder FScratch;
  std::unique_ptr<PrivateCapsule> FCopy;
};

TEST(PrivateFolder, ReadsBackAsAdministratorsAndSystemOnly) {
  if (UnderWine()) {
    GTEST_SKIP() << WineCannotShow("a folder's DACL (Wine keeps none)");
  }
  ASSERT_TRUE(Elevated()) << "the private folder is made by an elevated tool: run the pack as administrator";
  PrivateCopy copy;
  ASSERT_TRUE(copy.Made()) << "no private copy";
  const std::wstring file = copy.File();
  const std::wstring folder = copy.Folder();

  const Security security = ReadSecurity(folder);
  ASSERT_NE(security.Descriptor, nullptr);
  ASSERT_NE(security.Dacl, nullptr) << "a null DACL lets everyone in";
  EXPECT_TRUE(IsWellKnown(security.Owner, WinBuiltinAdministratorsSid)) << "the owner is not Administrators";
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  ASSERT_TRUE(GetSecurityDescriptorControl(security.Descriptor.get(), &control, &revision));
  EXPECT_NE(control & SE_DACL_PROTECTED, 0) << "the DACL inherits from ProgramData";
  for (DWORD i = 0; i < security.Dacl->AceCount; ++i) {
    ACE_HEADER* header = nullptr;
    ASSERT_TRUE(GetAce(security.Dacl, i, reinterpret_cast<void**>(&header)));
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) {
      continue;
    }
    PSID sid = &reinterpret_cast<ACCESS_ALLOWED_ACE*>(header)->SidStart;
    EXPECT_TRUE(IsWellKnown(sid, WinLocalSystemSid) || IsWellKnown(sid, WinBuiltinAdministratorsSid))
        << "entry " << i << " lets someone else in";
  }

  const UniqueHandle standard = StandardUserToken();
  const UniqueHandle own = OwnIdentificationToken();
  ASSERT_NE(standard, nullptr);
  ASSERT_NE(own, nullptr);
  const Security fileSecurity = ReadSecurity(file);
  ASSERT_NE(fileSecurity.Descriptor, nullptr);
  struct Case {
    const char* What;
    DWORD Access;
  };
  for (const Case& c : {Case{"list the folder", FILE_LIST_DIRECTORY}, Case{"add a file", FILE_ADD_FILE},
                        Case{"delete a child", FILE_DELETE_CHILD}, Case{"read", FILE_GENERIC_READ},
                        Case{"write", FILE_GENERIC_WRITE}, Case{"change the DACL", WRITE_DAC}}) {
    EXPECT_FALSE(Allowed(security, standard.get(), c.Access)) << "a standard user may " << c.What << " (folder)";
  }
  for (const Case& c : {Case{"read", FILE_GENERIC_READ}, Case{"write", FILE_GENERIC_WRITE},
                        Case{"delete", DELETE}}) {
    EXPECT_FALSE(Allowed(fileSecurity, standard.get(), c.Access)) << "a standard user may " << c.What << " (copy)";
  }
  EXPECT_TRUE(Allowed(security, own.get(), FILE_ALL_ACCESS)) << "the tool itself is shut out of its folder";
  EXPECT_TRUE(Allowed(fileSecurity, own.get(), FILE_GENERIC_READ | DELETE)) << "the tool cannot read its copy";
}

// The run holds its copy open for reading, shared for reading only, from its
// writing to the end of the run: Windows then refuses to open it for
// writing and to rename the folder it lies in (Wine renames such a folder),
// so the path handed to the ROM tool leads to the checked bytes.
TEST(PrivateFolder, AHeldCopyAndItsFolderStayAsTheyAre) {
  if (UnderWine()) {
    GTEST_SKIP() << WineCannotShow("a folder kept in place while a file in it is open");
  }
  ASSERT_TRUE(Elevated()) << "the private folder is made by an elevated tool: run the pack as administrator";
  PrivateCopy copy;
  ASSERT_TRUE(copy.Made()) << "no private copy";
  const std::wstring file = copy.File();
  const std::wstring folder = copy.Folder();

  HANDLE writer = CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(writer, INVALID_HANDLE_VALUE) << "the held copy was opened for writing";
  if (writer != INVALID_HANDLE_VALUE) {
    CloseHandle(writer);
  }
  const std::wstring moved = folder + L" moved";
  const bool renamed = MoveFileW(folder.c_str(), moved.c_str()) != FALSE;
  EXPECT_FALSE(renamed) << "the folder of the held copy was renamed";
  if (renamed) {
    MoveFileW(moved.c_str(), folder.c_str());
  }
  EXPECT_TRUE(copy.Capsule().StillMatches());
}

}  // namespace
}  // namespace contracts
