// The WOW64 question, the ME driver's registry value (real keys under
// HKEY_LOCAL_MACHINE of the test prefix, made and removed here), the ME
// version comparison, and the version probe against the board simulator.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "app/MePreChecks.h"
#include "app/ProcessValues.h"
#include "platform/Classes.h"
#include "platform/ComCtrls.h"
#include "platform/Seams.h"

using namespace platform::seams;

namespace {

BOOL WINAPI AnswersWow64(HANDLE Process, PBOOL Wow64) {
  EXPECT_EQ(Process, GetCurrentProcess());
  *Wow64 = TRUE;
  return TRUE;
}

// Sets the flag but reports failure: the flag is what counts.
BOOL WINAPI FailsButSetsWow64(HANDLE, PBOOL Wow64) {
  *Wow64 = TRUE;
  return FALSE;
}

BOOL WINAPI LeavesFlagAlone(HANDLE, PBOOL) {
  return FALSE;
}

// Points IsWow64ProcessEntry elsewhere for one test.
class Wow64Entry {
public:
  explicit Wow64Entry(IsWow64ProcessFn Entry) : FSaved(IsWow64ProcessEntry) { IsWow64ProcessEntry = Entry; }
  ~Wow64Entry() { IsWow64ProcessEntry = FSaved; }
  Wow64Entry(const Wow64Entry&) = delete;
  Wow64Entry& operator=(const Wow64Entry&) = delete;

private:
  IsWow64ProcessFn FSaved;
};

TEST(Wow64, AnswersFromTheLookedUpEntry) {
  // This test program is 64-bit: the real entry exists and answers no.
  EXPECT_NE(IsWow64ProcessEntry, nullptr);
  EXPECT_FALSE(IsRunningOnWow64());
  {
    Wow64Entry entry(nullptr);
    EXPECT_FALSE(IsRunningOnWow64());
  }
  {
    Wow64Entry entry(AnswersWow64);
    EXPECT_TRUE(IsRunningOnWow64());
  }
  {
    Wow64Entry entry(FailsButSetsWow64);
    EXPECT_TRUE(IsRunningOnWow64());
  }
  {
    Wow64Entry entry(LeavesFlagAlone);
    EXPECT_FALSE(IsRunningOnWow64());
  }
}

// ---------------------------------------------------------------------------
enum class KeyState { Missing, WithoutValue, WithValue };

class MeDriverTest : public ::testing::Test {
protected:
  void Set(apptest::SavedMeKey& Key, KeyState State) {
    if (State == KeyState::Missing) {
      Key.Remove();
    } else {
      Key.Make(State == KeyState::WithValue);
    }
  }
  // Parents first, so they are put back last.
  apptest::SavedMeKey FIntel{L"Software\\Intel"};
  apptest::SavedMeKey FWowIntel{L"Software\\Wow6432Node\\Intel"};
  apptest::SavedMeKey FAmt{L"Software\\Intel\\AMT"};
  apptest::SavedMeKey FMe{L"Software\\Intel\\ME"};
  apptest::SavedMeKey FWowAmt{L"Software\\Wow6432Node\\Intel\\AMT"};
  apptest::SavedMeKey FWowMe{L"Software\\Wow6432Node\\Intel\\ME"};
};

TEST_F(MeDriverTest, KeyOneDecidesAndKeyTwoOnlyWhenKeyOneLacksTheValue) {
  struct Case {
    KeyState Key1;
    KeyState Key2;
    bool Installed;
  };
  const Case cases[] = {
      {KeyState::Missing, KeyState::Missing, false},
      // Key 2 is not tried when key 1 is missing.
      {KeyState::Missing, KeyState::WithValue, false},
      {KeyState::WithValue, KeyState::Missing, true},
      {KeyState::WithoutValue, KeyState::WithValue, true},
      {KeyState::WithoutValue, KeyState::WithoutValue, false},
      {KeyState::WithoutValue, KeyState::Missing, false},
  };
  for (bool wow64 : {false, true}) {
    Wow64Entry entry(wow64 ? AnswersWow64 : nullptr);
    apptest::SavedMeKey& key1 = wow64 ? FWowAmt : FAmt;
    apptest::SavedMeKey& key2 = wow64 ? FWowMe : FMe;
    apptest::SavedMeKey& otherKey1 = wow64 ? FAmt : FWowAmt;
    apptest::SavedMeKey& otherKey2 = wow64 ? FMe : FWowMe;
    // The other view holds the value everywhere: it must not count.
    Set(otherKey1, KeyState::WithValue);
    Set(otherKey2, KeyState::WithValue);
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "wow64 " << wow64 << ", key 1 " << static_cast<int>(c.Key1)
                                      << ", key 2 " << static_cast<int>(c.Key2));
      Set(key1, c.Key1);
      Set(key2, c.Key2);
      EXPECT_EQ(IsMeDriverInstalled(), c.Installed);
    }
    Set(otherKey1, KeyState::Missing);
    Set(otherKey2, KeyState::Missing);
  }
}

TEST_F(MeDriverTest, AValueOfAnyTypeAndSizeShowsTheDriver) {
  struct Case {
    DWORD Type;
    std::size_t Size;
  };
  // Longer than the 256-byte buffer it is read into: still there.
  const Case cases[] = {{REG_SZ, 12},     {REG_EXPAND_SZ, 8}, {REG_MULTI_SZ, 10}, {REG_DWORD, 4},
                        {REG_QWORD, 8},   {REG_BINARY, 0},    {REG_NONE, 0},      {REG_BINARY, 3},
                        {REG_BINARY, 256}, {REG_BINARY, 257}, {REG_SZ, 4096},     {REG_DWORD, 1}};
  Set(FWowAmt, KeyState::Missing);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.Type << ", " << c.Size << " bytes");
    Set(FAmt, KeyState::WithoutValue);
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Intel\\AMT", 0, KEY_SET_VALUE, &key), ERROR_SUCCESS);
    const std::vector<BYTE> data(c.Size, 0x41);
    EXPECT_EQ(RegSetValueExW(key, L"MEIVersion", 0, c.Type, data.data(), static_cast<DWORD>(data.size())),
              ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_TRUE(IsMeDriverInstalled());
  }
}

// ---------------------------------------------------------------------------
struct VersionCase {
  const wchar_t* Delivered;
  const wchar_t* Installed;
  bool Newer;
};

template <std::size_t N>
void ExpectNewer(const VersionCase (&cases)[N]) {
  for (const VersionCase& c : cases) {
    SCOPED_TRACE(testing::Message() << testing::PrintToString(String(c.Delivered)) << " vs "
                                    << testing::PrintToString(String(c.Installed)));
    EXPECT_EQ(IsMeImageNewer(c.Delivered, c.Installed), c.Newer);
  }
}

TEST(MeVersions, DottedNumbersCompareAsNumbers) {
  const VersionCase cases[] = {
      // As text "9.1.0" sorts after "10.0.0"; as a version it is older.
      {L"FW Version: 9.1.0\r\n", L"FW Version: 10.0.0\r\n", false},
      {L"FW Version: 10.0.0\r\n", L"FW Version: 9.1.0\r\n", true},
      {L"FW Version: 11.8.55.3510\r\n", L"FW Version: 11.8.50.3425\r\n", true},
      {L"FW Version: 11.8.50.3425\r\n", L"FW Version: 11.8.50.3425\r\n", false},
      // Equal versions need no update whatever follows them.
      {L"FW Version: 11.8.50.3425\r\nBuild A\r\n", L"FW Version: 11.8.50.3425\r\nBuild B\r\n", false},
      // Missing parts count as 0; leading zeros do not matter.
      {L"FW Version: 10.0\r\n", L"FW Version: 10.0.0\r\n", false},
      {L"FW Version: 10.0.1\r\n", L"FW Version: 10.0\r\n", true},
      {L"FW Version: 010.2\r\n", L"FW Version: 10.1\r\n", true},
      // Parts longer than any integer.
      {L"FW Version: 1.123456789012345678901\r\n", L"FW Version: 1.123456789012345678900\r\n", true},
      // The marker may stand later in the text; blanks around the version do not count.
      {L"Intel (R) Firmware Update Utility\r\nFW Version:\t 12.0.1 \r\n", L"FW Version: 12.0.0", true},
      // Text after the number does not turn the comparison into a text one.
      {L"FW Version: 9.1.0 beta\r\n", L"FW Version: 10.0.0\r\n", false},
      {L"FW Version: 9.1.0\r\n", L"FW Version: 10.0.0 H\r\n", false},
      {L"FW Version: 10.0.0 H\r\n", L"FW Version: 9.1.0\r\n", true},
      {L"FW Version: 11.8.55.3510 (corporate)\r\n", L"FW Version: 11.8.50.3425\r\n", true},
      {L"FW Version: 11.8.50.3425\r\n", L"FW Version: 11.8.50.3425 (corporate)\r\n", false},
      {L"FW Version: 11.8.50.3425 (consumer)\r\n", L"FW Version: 11.8.50.3425 (corporate)\r\n", false},
      {L"FW Version: 12.0.1H\r\n", L"FW Version: 12.0.0", true},
      // A dot without a digit after it ends the number.
      {L"FW Version: 12.\r\n", L"FW Version: 12.0.1", false},
  };
  ExpectNewer(cases);
}

TEST(MeVersions, OtherTextsCompareAsText) {
  const VersionCase cases[] = {
      {L"No version here", L"FW Version: 1.0", false},
      {L"FW Version: 2.0", L"no marker", false},
      {L"FW Version: beta 9\r\n", L"FW Version: 10.0.0\r\n", true},
      {L"FW Version: 10.0.0\r\n", L"FW Version: n/a\r\n", false},
      {L"FW Version: B\r\n", L"FW Version: A\r\n", true},
      {L"FW Version: A\r\n", L"FW Version: A\r\n", false},
      // The text rule reads on past the line: later lines decide.
      {L"FW Version: A\r\nline 2\r\n", L"FW Version: A\r\nline 1\r\n", true},
      // A proper prefix is smaller.
      {L"FW Version: A", L"FW Version: AB", false},
      {L"FW Version:", L"FW Version: A", false},
  };
  ExpectNewer(cases);
}

// ---------------------------------------------------------------------------
class ProbeTest : public ::testing::Test {
protected:
  void Probe(apptest::TestKit& Kit) {
    ScopedSeam folder(ToolFolderSeam, ToolFolderFn([&Kit] { return Kit.Path(); }));
    ProbeMeVersions(FReader1.get(), FReader2.get());
  }
  std::unique_ptr<TRichEdit> FReader1 = std::make_unique<TRichEdit>(nullptr);
  std::unique_ptr<TRichEdit> FReader2 = std::make_unique<TRichEdit>(nullptr);
};

TEST_F(ProbeTest, ReadsTheVersionFilesFromTheToolFolderAndDeletesThem) {
  struct Case {
    std::string BoardVersion;  // Mefw.BIN of the simulator holds 11.8.55.3510
    bool Wow64;
    bool Needed;
  };
  const Case cases[] = {
      {"11.8.50.3425", false, true},
      {"11.8.55.3510", false, false},
      {"9.0.0.1", true, true},
      {"100.0.0.0", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.BoardVersion << " wow64 " << c.Wow64);
    apptest::BoardSettings board;
    board.MeVersion = c.BoardVersion;
    apptest::TestKit kit(board);
    Wow64Entry entry(c.Wow64 ? AnswersWow64 : nullptr);
    MeUpdateNeeded = !c.Needed;
    // The test's current directory is not the kit: the files are found anyway.
    Probe(kit);
    EXPECT_EQ(MeUpdateNeeded, c.Needed);
    EXPECT_FALSE(apptest::FileExists(kit.Path() + L"version_file"));
    EXPECT_FALSE(apptest::FileExists(kit.Path() + L"version_fw"));
    const auto journal = kit.Journal();
    ASSERT_EQ(journal.size(), 2u);
    EXPECT_EQ(journal[0].Program, c.Wow64 ? L"fwprobe64.bat" : L"fwprobe.bat");
    EXPECT_EQ(journal[0].Directory, apptest::NormalFolder(kit.Path()));
    EXPECT_EQ(journal[1].Program, c.Wow64 ? L"FWUpdLcl64.exe" : L"FWUpdLcl.exe");
  }
  MeUpdateNeeded = false;
}

TEST_F(ProbeTest, AMissingVersionFileRaisesTheOpenErrorAndKeepsTheOther) {
  apptest::TestKit kit;
  // Without its probe tool the batch file writes nothing; a version_fw from
  // an earlier start must not stand in for this probe's answer either.
  DeleteFileW((kit.Path() + L"FWUpdLcl.exe").c_str());
  apptest::WriteTextFile(kit.Path() + L"version_fw", "FW Version: 1.0\r\n");
  MeUpdateNeeded = true;
  try {
    Probe(kit);
    FAIL() << "no error for a missing version file";
  } catch (const EFOpenError& error) {
    EXPECT_NE(error.Message().find(L"version_file"), String::npos);
  }
  EXPECT_FALSE(MeUpdateNeeded);
  EXPECT_FALSE(apptest::FileExists(kit.Path() + L"version_fw"));

  // With version_file but no version_fw: the error names version_fw, and
  // version_file stays where it is.
  apptest::WriteTextFile(kit.Path() + L"fwprobe.bat",
                         "@echo off\r\n>version_file echo FW Version: 2.0\r\n");
  try {
    Probe(kit);
    FAIL() << "no error for a missing version file";
  } catch (const EFOpenError& error) {
    EXPECT_NE(error.Message().find(L"version_fw"), String::npos);
  }
  EXPECT_FALSE(MeUpdateNeeded);
  EXPECT_TRUE(apptest::FileExists(kit.Path() + L"version_file"));
}

TEST_F(ProbeTest, VersionFilesThatCannotBeDeletedMeanNoMeUpdate) {
  for (const wchar_t* name : {L"version_file", L"version_fw"}) {
    SCOPED_TRACE(testing::PrintToString(String(name)));
    apptest::TestKit kit;
    // Left by an earlier start, read-only: it would claim an old ME firmware.
    const String stale = kit.Path() + name;
    apptest::WriteTextFile(stale, "FW Version: 1.0.0\r\n");
    ASSERT_TRUE(SetFileAttributesW(stale.c_str(), FILE_ATTRIBUTE_READONLY));
    MeUpdateNeeded = true;
    Probe(kit);
    EXPECT_FALSE(MeUpdateNeeded);
    // The probe did not run: its answer could not have been told apart.
    EXPECT_TRUE(kit.Journal().empty());
    SetFileAttributesW(stale.c_str(), FILE_ATTRIBUTE_NORMAL);
  }
}

// What the version files may hold, handed to the tool by a probe batch file
// that copies prepared files into their places.
TEST_F(ProbeTest, EveryVersionFileEndsInAnUpdateOnlyWhenItsVersionIsNewer) {
  const std::string utf16Bom = "\xFF\xFE";
  auto utf16 = [&utf16Bom](const std::string& Text) {
    std::string bytes = utf16Bom;
    for (char c : Text) {
      bytes += c;
      bytes += '\0';
    }
    return bytes;
  };
  std::string junk;
  std::mt19937 random(1216);
  for (int i = 0; i < 4096; ++i) {
    junk += static_cast<char>(random());
  }
  struct Case {
    const char* Name;
    std::string Delivered;
    std::string Installed;
    bool Needed;
  };
  const Case cases[] = {
      {"plain", "FW Version: 12.0.0\r\n", "FW Version: 11.0.0\r\n", true},
      {"UTF-16", utf16("FW Version: 12.0.0\r\n"), utf16("FW Version: 11.0.0\r\n"), true},
      {"UTF-8 with BOM", "\xEF\xBB\xBF" "FW Version: 9.1.0\r\n", "\xEF\xBB\xBF" "FW Version: 10.0.0\r\n", false},
      {"UTF-16 without BOM", utf16("FW Version: 12.0.0\r\n").substr(2), "FW Version: 11.0.0\r\n", false},
      {"no marker", "Version 12.0.0\r\n", "FW Version: 11.0.0\r\n", false},
      {"empty", "", "", false},
      // The first marker counts.
      {"several markers", "FW Version: 9.0.0\r\nFW Version: 13.0.0\r\n", "FW Version: 10.0.0\r\n", false},
      {"huge", std::string(1 << 20, 'x') + "\r\nFW Version: 12.0.0\r\n", "FW Version: 11.0.0\r\n", true},
      {"huge version", "FW Version: 12." + std::string(100000, '9') + "\r\n", "FW Version: 12.0\r\n", true},
      {"binary junk", junk, "FW Version: 11.0.0\r\n", false},
      {"junk after the marker", "FW Version: \x01\x02\xFF", "FW Version: 11.0.0\r\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    apptest::TestKit kit;
    apptest::WriteTextFile(kit.Path() + L"given_file", c.Delivered);
    apptest::WriteTextFile(kit.Path() + L"given_fw", c.Installed);
    apptest::WriteTextFile(kit.Path() + L"fwprobe.bat",
                           "@echo off\r\ncopy /y /b given_file version_file >nul\r\n"
                           "copy /y /b given_fw version_fw >nul\r\n");
    MeUpdateNeeded = !c.Needed;
    Probe(kit);
    EXPECT_EQ(MeUpdateNeeded, c.Needed);
    EXPECT_FALSE(apptest::FileExists(kit.Path() + L"version_file"));
    EXPECT_FALSE(apptest::FileExists(kit.Path() + L"version_fw"));
  }
  MeUpdateNeeded = false;
}

}  // namespace
