// The WOW64 question, the ME driver's registry value (real keys under
// HKEY_LOCAL_MACHINE of the test prefix, made and removed here), the ME
// update decision from the two version texts (needed, not needed, or
// unknown), and the version probe against the board simulator.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "update/MePreChecks.h"
#include "update/WindowsSystem.h"
#include "update/UpdateRun.h"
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
const char* Name(MeDecision Decision) {
  switch (Decision) {
    case MeDecision::Needed:
      return "needed";
    case MeDecision::NotNeeded:
      return "not needed";
    case MeDecision::Unknown:
      return "unknown";
  }
  return "?";
}

struct VersionCase {
  std::wstring Delivered;
  std::wstring Installed;
  MeDecision Decision;
};

void ExpectDecisions(const std::vector<VersionCase>& Cases) {
  ASSERT_FALSE(Cases.empty());
  for (const VersionCase& c : Cases) {
    EXPECT_STREQ(Name(DecideMeUpdate(c.Delivered, c.Installed)), Name(c.Decision))
        << testing::PrintToString(c.Delivered) << " vs " << testing::PrintToString(c.Installed);
  }
}

std::wstring VersionLine(const std::wstring& Version) {
  return L"FW Version: " + Version + L"\r\n";
}

TEST(MeVersions, DottedNumbersCompareAsNumbers) {
  const MeDecision needed = MeDecision::Needed;
  const MeDecision notNeeded = MeDecision::NotNeeded;
  ExpectDecisions({
      // As text "9.1.0" sorts after "10.0.0"; as a version it is older.
      {L"FW Version: 9.1.0\r\n", L"FW Version: 10.0.0\r\n", notNeeded},
      {L"FW Version: 10.0.0\r\n", L"FW Version: 9.1.0\r\n", needed},
      {L"FW Version: 11.8.55.3510\r\n", L"FW Version: 11.8.50.3425\r\n", needed},
      {L"FW Version: 11.8.50.3425\r\n", L"FW Version: 11.8.50.3425\r\n", notNeeded},
      // Equal versions need no update whatever follows them.
      {L"FW Version: 11.8.50.3425\r\nBuild A\r\n", L"FW Version: 11.8.50.3425\r\nBuild B\r\n", notNeeded},
      // Missing parts count as 0; leading zeros do not matter.
      {L"FW Version: 10.0\r\n", L"FW Version: 10.0.0\r\n", notNeeded},
      {L"FW Version: 10.0.1\r\n", L"FW Version: 10.0\r\n", needed},
      {L"FW Version: 010.2\r\n", L"FW Version: 10.1\r\n", needed},
      {L"FW Version: 0.0\r\n", L"FW Version: 0.0.0.0\r\n", notNeeded},
      // Parts longer than any integer.
      {L"FW Version: 1.123456789012345678901\r\n", L"FW Version: 1.123456789012345678900\r\n", needed},
      // The marker may stand on a later line; a blank may close the line.
      {L"Intel (R) Firmware Update Utility\r\nFW Version: 12.0.1 \r\n", L"FW Version: 12.0.0", needed},
      {L"FW Version: 12.0.1\n", L"\rFW Version: 12.0.0\r", needed},
      // Text after the number, set off by a blank, names no other version.
      {L"FW Version: 9.1.0 beta\r\n", L"FW Version: 10.0.0\r\n", notNeeded},
      {L"FW Version: 9.1.0\r\n", L"FW Version: 10.0.0 H\r\n", notNeeded},
      {L"FW Version: 10.0.0 H\r\n", L"FW Version: 9.1.0\r\n", needed},
      {L"FW Version: 11.8.55.3510 (corporate)\r\n", L"FW Version: 11.8.50.3425\r\n", needed},
      {L"FW Version: 11.8.50.3425\r\n", L"FW Version: 11.8.50.3425 (corporate)\r\n", notNeeded},
      {L"FW Version: 11.8.50.3425 (consumer)\r\n", L"FW Version: 11.8.50.3425 (corporate)\r\n", notNeeded},
      {L"FW Version: 12.0.1 12.0.0\r\n", L"FW Version: 12.0.0 99.0.0\r\n", needed},
      // The same version named twice is one version.
      {L"FW Version: 12.0.1\r\nFW Version: 12.0.1.0 H\r\n", L"FW Version: 12.0.0\r\n", needed},
  });
}

TEST(MeVersions, WhatCannotBeReadPlainlyIsUnknown) {
  const MeDecision unknown = MeDecision::Unknown;
  ExpectDecisions({
      {L"No version here", L"FW Version: 1.0", unknown},
      {L"FW Version: 2.0", L"no marker", unknown},
      {L"", L"", unknown},
      // A probe that could not read the machine's firmware must not make an
      // update look needed (an empty version was once "older" than any).
      {L"FW Version: 11.8.55.3510\r\n", L"FW Version: \r\n", unknown},
      {L"FW Version: 11.8.55.3510\r\n", L"FW Version:", unknown},
      {L"FW Version: 11.8.55.3510\r\n", L"", unknown},
      // Text in place of a number: it was once compared as text, and won.
      {L"FW Version: beta 9\r\n", L"FW Version: 10.0.0\r\n", unknown},
      {L"FW Version: unknown\r\n", L"FW Version: 10.0.0\r\n", unknown},
      {L"FW Version: N/A\r\n", L"FW Version: 10.0.0\r\n", unknown},
      {L"FW Version: Error 8193: cannot talk to the ME\r\n", L"FW Version: 10.0.0\r\n", unknown},
      {L"FW Version: 10.0.0\r\n", L"FW Version: n/a\r\n", unknown},
      {L"FW Version: B\r\n", L"FW Version: A\r\n", unknown},
      {L"FW Version: v9.1.0\r\n", L"FW Version: v10.0.0\r\n", unknown},
      // A separator that is not one plain blank.
      {L"FW Version:\x00A0" L"9.1.0\r\n", L"FW Version: 10.0.0\r\n", unknown},
      {L"FW Version:\t12.0.1\r\n", L"FW Version: 12.0.0\r\n", unknown},
      {L"FW Version:  12.0.1\r\n", L"FW Version: 12.0.0\r\n", unknown},
      // A number that runs on into something else, or is not a dotted number.
      {L"FW Version: 10.0.0a\r\n", L"FW Version: 9.0.0\r\n", unknown},
      {L"FW Version: 12.0.1H\r\n", L"FW Version: 12.0.0", unknown},
      {L"FW Version: 12.\r\n", L"FW Version: 12.0.1", unknown},
      {L"FW Version: 12\r\n", L"FW Version: 11.0", unknown},
      // Two markers naming different versions.
      {L"FW Version: 9.0.0\r\nFW Version: 13.0.0\r\n", L"FW Version: 10.0.0\r\n", unknown},
  });
}

// Mutations of plain version texts, each from a rule, applied to either side
// of pairs whose decision is known.
TEST(MeVersions, MutationsOfPlainVersionsAreUnknownOrChangeNothing) {
  struct Pair {
    std::wstring Delivered;
    std::wstring Installed;
    MeDecision Decision;
  };
  const Pair pairs[] = {
      {L"11.8.55.3510", L"11.8.50.3425", MeDecision::Needed},
      {L"10.0.0", L"9.1.0", MeDecision::Needed},
      {L"9.1.0", L"10.0.0", MeDecision::NotNeeded},
      {L"11.8.50.3425", L"11.8.50.3425", MeDecision::NotNeeded},
  };
  using Rule = std::function<std::wstring(const std::wstring& Version)>;
  std::vector<std::pair<std::string, Rule>> unreadable;
  std::vector<std::pair<std::string, Rule>> harmless;
  const std::wstring nul(1, L'\0');
  for (const std::wstring prefix : {L"v", L"V", L"beta ", L" ", L"\t", L"+", L"-", L".", L"#", L"0x", L"\x00A0",
                                     L"\xFEFF", L"\x0661"}) {
    unreadable.emplace_back("prefix " + testing::PrintToString(prefix),
                            [prefix](const std::wstring& v) { return VersionLine(prefix + v); });
  }
  for (const std::wstring& separator : {std::wstring(), std::wstring(L"\t"), std::wstring(L"\x00A0"),
                                        std::wstring(L"\x2007"), std::wstring(L"\x3000"), std::wstring(L"  "),
                                        std::wstring(L":"), std::wstring(L"\r\n"), nul}) {
    unreadable.emplace_back("separator " + testing::PrintToString(separator),
                            [separator](const std::wstring& v) { return L"FW Version:" + separator + v + L"\r\n"; });
  }
  for (const std::wstring& suffix :
       {std::wstring(L"a"), std::wstring(L"H"), std::wstring(L"."), std::wstring(L"..1"), std::wstring(L"-rc1"),
        std::wstring(L"_1"), std::wstring(L","), std::wstring(L"/2"), std::wstring(L"\x00A0H"), std::wstring(L"\tH"),
        nul, std::wstring(L"\x0001"), L" H" + nul, std::wstring(L" H\tx"), std::wstring(L" \x0085")}) {
    unreadable.emplace_back("suffix " + testing::PrintToString(suffix),
                            [suffix](const std::wstring& v) { return VersionLine(v + suffix); });
  }
  for (const std::wstring marker : {L"fw version: ", L"FW VERSION: ", L"Current FW Version: ", L"FW Version : ",
                                     L"FWVersion: ", L" FW Version: ", L"\tFW Version: "}) {
    unreadable.emplace_back("marker " + testing::PrintToString(marker),
                            [marker](const std::wstring& v) { return marker + v + L"\r\n"; });
  }
  for (const std::wstring second : {L"FW Version: 99.0.0\r\n", L"FW Version: 0.1\r\n", L"FW Version: n/a\r\n",
                                     L"FW Version:\r\n", L"Recovery FW Version: 1.0\r\n"}) {
    unreadable.emplace_back("second marker " + testing::PrintToString(second),
                            [second](const std::wstring& v) { return VersionLine(v) + second; });
  }
  unreadable.emplace_back("same version, marker in other case",
                          [](const std::wstring& v) { return VersionLine(v) + L"fw version: " + v + L"\r\n"; });
  for (const std::wstring replaced :
       {L"", L"unknown", L"N/A", L"n/a", L"Error 8193: cannot read", L"beta 9", L"\x0661\x0660.\x0660",
        L"\xFF11\xFF10.\xFF10", L"1..2", L".1.2", L"12", L"12.", L"1.2.", L"-1.0", L"\xFFFD"}) {
    unreadable.emplace_back("version " + testing::PrintToString(replaced),
                            [replaced](const std::wstring&) { return VersionLine(replaced); });
  }
  unreadable.emplace_back("no marker", [](const std::wstring& v) { return v + L"\r\n"; });

  for (const std::wstring suffix : {L" H", L" (corporate)", L" ", L" 99.0.0", L"\r\nlater line", L"\nBuild 7"}) {
    harmless.emplace_back("suffix " + testing::PrintToString(suffix),
                          [suffix](const std::wstring& v) { return VersionLine(v + suffix); });
  }
  harmless.emplace_back("a heading first",
                        [](const std::wstring& v) { return L"Intel (R) Firmware Update Utility\r\n" + VersionLine(v); });
  harmless.emplace_back("the same version again",
                        [](const std::wstring& v) { return VersionLine(v) + VersionLine(v + L".0 H"); });
  harmless.emplace_back("no line break", [](const std::wstring& v) { return L"FW Version: " + v; });

  std::vector<VersionCase> cases;
  for (const Pair& pair : pairs) {
    for (bool delivered : {true, false}) {
      for (const auto& [name, rule] : unreadable) {
        cases.push_back({delivered ? rule(pair.Delivered) : VersionLine(pair.Delivered),
                         delivered ? VersionLine(pair.Installed) : rule(pair.Installed), MeDecision::Unknown});
      }
      for (const auto& [name, rule] : harmless) {
        cases.push_back({delivered ? rule(pair.Delivered) : VersionLine(pair.Delivered),
                         delivered ? VersionLine(pair.Installed) : rule(pair.Installed), pair.Decision});
      }
    }
  }
  ExpectDecisions(cases);
}

// ---------------------------------------------------------------------------
class ProbeTest : public ::testing::Test {
protected:
  MeDecision Probe(apptest::TestKit& Kit) {
    ScopedSeam folder(ToolFolderSeam, ToolFolderFn([&Kit] { return Kit.Path(); }));
    return ProbeMeVersions(FReader1.get(), FReader2.get());
  }
  // A probe batch file that moves prepared files (given_file, given_fw)
  // into the places of the version files, each only when it is there.
  static void AnswerWithGivenFiles(apptest::TestKit& Kit) {
    apptest::WriteTextFile(Kit.Path() + L"fwprobe.bat",
                           "@echo off\r\nif exist given_file move /y given_file version_file >nul\r\n"
                           "if exist given_fw move /y given_fw version_fw >nul\r\n");
  }
  std::unique_ptr<TRichEdit> FReader1 = std::make_unique<TRichEdit>(nullptr);
  std::unique_ptr<TRichEdit> FReader2 = std::make_unique<TRichEdit>(nullptr);
};

// What the records show of a version file: the text after its first
// marker, whether or not it decides anything.
TEST(NamedVersionText, TheTextAfterTheFirstMarkerAsItStands) {
  const std::pair<const wchar_t*, const wchar_t*> cases[] = {
      {L"FW Version: 11.8.50.3425 (corporate)\r\nmore", L"11.8.50.3425 (corporate)"},
      {L"Tool 1.0\r\nfw version:\tunknown\r\n", L"unknown"},
      {L"FW Version: 9.1.0\r\nFW Version: 10.0.0\r\n", L"9.1.0"},
      {L"no marker here", L""},
      {L"FW Version:", L""},
  };
  for (const auto& [text, named] : cases) {
    EXPECT_EQ(NamedVersionText(text), named) << testing::PrintToString(String(text));
  }
}

TEST_F(ProbeTest, AProbeThatHangsIsEndedAtItsLimitAndTheStateIsUnknown) {
  StepTimeLimits shortLimits;
  shortLimits.ProbeMs = 3000;
  ScopedSeam limits(StepLimits, shortLimits);
  apptest::BoardSettings board;
  board.HangIn = "Probe";
  apptest::TestKit kit(board);
  EXPECT_STREQ(Name(Probe(kit)), "unknown");
  // The probe's tool journalled itself before it hung, and was ended.
  ASSERT_EQ(kit.Journal().size(), 2u);
  EXPECT_FALSE(apptest::FileExists(kit.Path() + L"version_file"));
  EXPECT_FALSE(apptest::FileExists(kit.Path() + L"version_fw"));
}

TEST_F(ProbeTest, ReadsTheVersionFilesFromTheToolFolderAndDeletesThem) {
  struct Case {
    std::string BoardVersion;  // Mefw.BIN of the simulator holds 11.8.55.3510
    bool Wow64;
    MeDecision Decision;
  };
  const Case cases[] = {
      {"11.8.50.3425", false, MeDecision::Needed},
      {"11.8.55.3510", false, MeDecision::NotNeeded},
      {"9.0.0.1", true, MeDecision::Needed},
      {"100.0.0.0", true, MeDecision::NotNeeded},
      // The machine's version could not be read.
      {"unknown", false, MeDecision::Unknown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.BoardVersion << " wow64 " << c.Wow64);
    apptest::BoardSettings board;
    board.MeVersion = c.BoardVersion;
    apptest::TestKit kit(board);
    Wow64Entry entry(c.Wow64 ? AnswersWow64 : nullptr);
    // The test's current directory is not the kit: the files are found anyway.
    EXPECT_STREQ(Name(Probe(kit)), Name(c.Decision));
    EXPECT_FALSE(apptest::FileExists(kit.Path() + L"version_file"));
    EXPECT_FALSE(apptest::FileExists(kit.Path() + L"version_fw"));
    const auto journal = kit.Journal();
    ASSERT_EQ(journal.size(), 2u);
    EXPECT_EQ(journal[0].Program, c.Wow64 ? L"fwprobe64.bat" : L"fwprobe.bat");
    EXPECT_EQ(journal[0].Directory, apptest::NormalFolder(kit.Path()));
    EXPECT_EQ(journal[1].Program, c.Wow64 ? L"FWUpdLcl64.exe" : L"FWUpdLcl.exe");
  }
}

TEST_F(ProbeTest, WithoutAnAnswerOfTheProbeTheDecisionIsUnknown) {
  // No probe at all, a probe that writes nothing (its tool is missing; a
  // version_fw from an earlier start must not stand in for its answer), a
  // probe that writes one file only, and one that makes a folder of it.
  struct Case {
    const char* Name;
    const char* Batch;  // null: no batch file
    const char* Stale;  // a version_fw left from before
  };
  const Case cases[] = {
      {"no batch file", nullptr, nullptr},
      {"no answer", "@echo off\r\n", "FW Version: 1.0\r\n"},
      {"only version_file", "@echo off\r\n>version_file echo FW Version: 99.0\r\n", "FW Version: 1.0\r\n"},
      {"only version_fw", "@echo off\r\n>version_fw echo FW Version: 1.0\r\n", nullptr},
      {"a folder for version_file", "@echo off\r\nmkdir version_file\r\n>version_fw echo FW Version: 1.0\r\n",
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    apptest::TestKit kit;
    DeleteFileW((kit.Path() + L"fwprobe.bat").c_str());
    if (c.Batch != nullptr) {
      apptest::WriteTextFile(kit.Path() + L"fwprobe.bat", c.Batch);
    }
    if (c.Stale != nullptr) {
      apptest::WriteTextFile(kit.Path() + L"version_fw", c.Stale);
    }
    EXPECT_STREQ(Name(Probe(kit)), "unknown");
    // What the probe left is gone.
    EXPECT_FALSE(apptest::FileExists(kit.Path() + L"version_file"));
    EXPECT_FALSE(apptest::FileExists(kit.Path() + L"version_fw"));
  }
}

TEST_F(ProbeTest, VersionFilesThatCannotBeDeletedMeanNoMeUpdate) {
  for (const wchar_t* name : {L"version_file", L"version_fw"}) {
    SCOPED_TRACE(testing::PrintToString(String(name)));
    apptest::TestKit kit;
    // Left by an earlier start, read-only: it would claim an old ME firmware.
    const String stale = kit.Path() + name;
    apptest::WriteTextFile(stale, "FW Version: 1.0.0\r\n");
    ASSERT_TRUE(SetFileAttributesW(stale.c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_STREQ(Name(Probe(kit)), "unknown");
    // The probe did not run: its answer could not have been told apart.
    EXPECT_TRUE(kit.Journal().empty());
    SetFileAttributesW(stale.c_str(), FILE_ATTRIBUTE_NORMAL);
  }
}

TEST_F(ProbeTest, AVersionFileLargerThanTheLimitIsNotRead) {
  // A newer version first, then filler: read, it would make an update needed.
  const std::string newer = "FW Version: 99.0.0\r\n";
  const std::string atLimit = newer + std::string(static_cast<std::size_t>(MaxVersionFileBytes) - newer.size(), 'x');
  struct Case {
    const char* Name;
    std::string Delivered;
    MeDecision Decision;
  };
  const Case cases[] = {
      {"at the limit", atLimit, MeDecision::Needed},
      {"one byte more", atLimit + "x", MeDecision::Unknown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    apptest::TestKit kit;
    AnswerWithGivenFiles(kit);
    apptest::WriteTextFile(kit.Path() + L"given_file", c.Delivered);
    apptest::WriteTextFile(kit.Path() + L"given_fw", "FW Version: 11.0.0\r\n");
    EXPECT_STREQ(Name(Probe(kit)), Name(c.Decision));
    // Refused unread: nothing of it reached the reader.
    EXPECT_EQ(FReader1->Text().empty(), c.Decision == MeDecision::Unknown);
    EXPECT_FALSE(apptest::FileExists(kit.Path() + L"version_file"));
  }

  // A version_fw of 64 MiB that takes no room on the disk: read, its NULs
  // would fill the reader.
  apptest::TestKit kit;
  AnswerWithGivenFiles(kit);
  apptest::WriteTextFile(kit.Path() + L"given_file", "FW Version: 12.0.0\r\n");
  {
    const String sparse = kit.Path() + L"given_fw";
    HANDLE file = CreateFileW(sparse.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    LARGE_INTEGER size = {};
    size.QuadPart = 64ll << 20;
    EXPECT_TRUE(SetFilePointerEx(file, size, nullptr, FILE_BEGIN));
    EXPECT_TRUE(SetEndOfFile(file));
    CloseHandle(file);
  }
  EXPECT_STREQ(Name(Probe(kit)), "unknown");
  EXPECT_TRUE(FReader2->Text().empty());
  EXPECT_FALSE(apptest::FileExists(kit.Path() + L"version_fw"));
}

// What the version files may hold, handed to the tool by a probe batch file
// that moves prepared files into their places.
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
    MeDecision Decision;
  };
  const Case cases[] = {
      {"plain", "FW Version: 12.0.0\r\n", "FW Version: 11.0.0\r\n", MeDecision::Needed},
      {"UTF-16", utf16("FW Version: 12.0.0\r\n"), utf16("FW Version: 11.0.0\r\n"), MeDecision::Needed},
      {"UTF-8 with BOM", "\xEF\xBB\xBF" "FW Version: 9.1.0\r\n", "\xEF\xBB\xBF" "FW Version: 10.0.0\r\n",
       MeDecision::NotNeeded},
      {"UTF-16 without BOM", utf16("FW Version: 12.0.0\r\n").substr(2), "FW Version: 11.0.0\r\n",
       MeDecision::Unknown},
      {"no marker", "Version 12.0.0\r\n", "FW Version: 11.0.0\r\n", MeDecision::Unknown},
      {"empty", "", "", MeDecision::Unknown},
      {"empty installed", "FW Version: 12.0.0\r\n", "", MeDecision::Unknown},
      {"several markers", "FW Version: 9.0.0\r\nFW Version: 13.0.0\r\n", "FW Version: 10.0.0\r\n",
       MeDecision::Unknown},
      {"huge", std::string((1 << 20) - 100, 'x') + "\r\nFW Version: 12.0.0\r\n", "FW Version: 11.0.0\r\n",
       MeDecision::Needed},
      {"huge version", "FW Version: 12." + std::string(100000, '9') + "\r\n", "FW Version: 12.0\r\n",
       MeDecision::Needed},
      {"binary junk", junk, "FW Version: 11.0.0\r\n", MeDecision::Unknown},
      {"junk after the marker", "FW Version: \x01\x02\xFF", "FW Version: 11.0.0\r\n", MeDecision::Unknown},
      {"a NUL after the number", std::string("FW Version: 12.0.0\0\r\n", 22), "FW Version: 11.0.0\r\n",
       MeDecision::Unknown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    apptest::TestKit kit;
    AnswerWithGivenFiles(kit);
    apptest::WriteTextFile(kit.Path() + L"given_file", c.Delivered);
    apptest::WriteTextFile(kit.Path() + L"given_fw", c.Installed);
    EXPECT_STREQ(Name(Probe(kit)), Name(c.Decision));
    EXPECT_FALSE(apptest::FileExists(kit.Path() + L"version_file"));
    EXPECT_FALSE(apptest::FileExists(kit.Path() + L"version_fw"));
  }
}

}  // namespace
