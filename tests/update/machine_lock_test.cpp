// One update per machine: the lock file in a folder only SYSTEM and
// Administrators may write, tried as another copy would (a second open of
// the file, from this process or another, is refused while it is held), and
// the check of such folders against the DACLs Windows documents.
#include <gtest/gtest.h>

#include <windows.h>
#include <sddl.h>

#include <thread>

#include "TestSupport.h"
#include "platform/SecurityDescriptor.h"
#include "update/AdminOnlyFolder.h"
#include "update/MachineUpdateLock.h"

namespace {

using apptest::ScratchFolder;

// A lock folder of this test's own (inside a scratch folder that stands for
// ProgramData\Corvault), so a real update on this machine is neither
// blocked nor seen.
String LockFolder(const ScratchFolder& Scratch) {
  return Scratch.Path() + L"Corvault\\BIOSUpdate";
}

// Makes Corvault with the tool's descriptor, as the lock would.
void MakeTrustedParent(const ScratchFolder& Scratch) {
  DWORD error = 0;
  ASSERT_TRUE(update::MakeAdminOnlyFolder(Scratch.Path() + L"Corvault", error)) << error;
}

LockState StateOnAnotherThread(const String& Folder) {
  LockState state = LockState::Unavailable;
  std::thread([&] { state = MachineUpdateLock(Folder).State(); }).join();
  return state;
}

TEST(MachineUpdateLock, OneHolderAtATimeAndFreeAgainWhenReleased) {
  ScratchFolder scratch(L"lock-one");
  const String folder = LockFolder(scratch);
  {
    MachineUpdateLock first(folder);
    ASSERT_TRUE(first.Held()) << first.Reason();
    EXPECT_EQ(StateOnAnotherThread(folder), LockState::HeldElsewhere);
    EXPECT_EQ(MachineUpdateLock(folder).State(), LockState::HeldElsewhere);
  }
  EXPECT_EQ(StateOnAnotherThread(folder), LockState::Held);
}

// The old lock was a named mutex that any process could make first: a
// mutex or an event of that name, held elsewhere, must not stop a run.
TEST(MachineUpdateLock, TheOldNamesHeldElsewhereDoNotStopARun) {
  constexpr const wchar_t* OldName = L"Global\\Corvault.BIOSUpdate.UpdateRun";
  struct Case {
    const char* Name;
    bool Event;
  };
  for (const Case& c : {Case{"a mutex owned by another thread", false}, Case{"an event", true}}) {
    SCOPED_TRACE(c.Name);
    ScratchFolder scratch(L"lock-old-name");
    HANDLE squatter = c.Event ? CreateEventW(nullptr, TRUE, FALSE, OldName) : CreateMutexW(nullptr, FALSE, OldName);
    ASSERT_NE(squatter, nullptr);
    if (!c.Event) {
      std::thread([&] { EXPECT_EQ(WaitForSingleObject(squatter, 0), WAIT_OBJECT_0); }).join();
    }
    MachineUpdateLock lock(LockFolder(scratch));
    EXPECT_TRUE(lock.Held()) << lock.Reason();
    CloseHandle(squatter);
  }
}

// A lock that cannot be had for another reason is Unavailable with the
// system's error, never "another copy"; folders found in place (made by
// another program, without the tool's descriptor) are used once made
// admin-only.
TEST(MachineUpdateLock, ALockThatCannotBeOpenedIsUnavailableWithItsError) {
  struct Case {
    const char* Name;
    bool LockIsAFolder;      // update.lock is a folder
    bool FolderIsAFile;      // BIOSUpdate is a file
    LockState Expected;
  };
  const Case cases[] = {
      {"folders found without the tool's descriptor", false, false, LockState::Held},
      {"the lock's name taken by a folder", true, false, LockState::Unavailable},
      {"the lock's folder is a file", false, true, LockState::Unavailable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    ScratchFolder scratch(L"lock-unavailable");
    const String folder = LockFolder(scratch);
    ASSERT_TRUE(CreateDirectoryW((scratch.Path() + L"Corvault").c_str(), nullptr));
    if (c.FolderIsAFile) {
      apptest::WriteTextFile(folder, "not a folder");
    } else {
      ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    }
    const String lockFile = folder + L"\\" + MachineUpdateLock::FileName;
    if (c.LockIsAFolder) {
      ASSERT_TRUE(CreateDirectoryW(lockFile.c_str(), nullptr));
    }
    MachineUpdateLock lock(folder);
    EXPECT_EQ(lock.State(), c.Expected);
    if (c.Expected == LockState::Unavailable) {
      EXPECT_NE(lock.Error(), static_cast<DWORD>(ERROR_SUCCESS));
      EXPECT_NE(lock.Reason().find(std::to_wstring(lock.Error())), String::npos) << apptest::Utf8(lock.Reason());
    }
  }
  // No ProgramData: no place for the lock.
  EXPECT_EQ(MachineUpdateLock(String()).State(), LockState::Unavailable);
}

// The documented descriptors: what ProgramData gives a folder made there
// without one, what the tool makes, and each way a user could write.
TEST(AdminOnlyFolder, TrustsOnlyDescriptorsWhereNoOneButAdministrationWrites) {
  constexpr const wchar_t* TrustedInstaller = L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";
  struct Case {
    const char* Name;
    String Sddl;
    bool AdminOnly;
  };
  const Case cases[] = {
      {"the tool's own", update::AdminOnlySecurity, true},
      {"owned by SYSTEM, users may read", L"O:SYD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FR;;;BU)", true},
      {"TrustedInstaller and CREATOR OWNER may write",
       String(L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICIIO;GA;;;CO)(A;OICI;FA;;;") + TrustedInstaller + L")",
       true},
      {"users denied", L"O:BAD:P(D;OICI;FA;;;BU)(A;OICI;FA;;;BA)", true},
      {"ProgramData's own: users make folders and files",
       L"O:SYD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICIIO;GA;;;CO)(A;OICI;0x1200a9;;;BU)(A;CI;0x100116;;;BU)", false},
      {"owned by a user", L"O:S-1-5-21-1-2-3-1001D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)", false},
      {"owned by Users", L"O:BUD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)", false},
      {"no DACL", L"O:BA", false},
      {"Everyone may append", L"O:BAD:P(A;OICI;FA;;;BA)(A;;0x4;;;WD)", false},
      {"users may change the DACL", L"O:BAD:P(A;OICI;FA;;;BA)(A;;WD;;;BU)", false},
      {"users may delete children", L"O:BAD:P(A;OICI;FA;;;BA)(A;;0x40;;;BU)", false},
      {"handed to new files only", L"O:BAD:P(A;OICI;FA;;;BA)(A;OIIO;FW;;;AU)", false},
      {"generic write", L"O:BAD:P(A;OICI;FA;;;BA)(A;;GW;;;IU)", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const platform::SecurityDescriptor descriptor(c.Sddl.c_str());
    ASSERT_NE(descriptor.Get(), nullptr);
    EXPECT_EQ(update::DescriptorIsAdminOnly(descriptor.Get()), c.AdminOnly);
  }
  EXPECT_FALSE(update::DescriptorIsAdminOnly(nullptr));
}

}  // namespace
