// Where the elevated tool writes its log and its result: only into folders
// no one but SYSTEM, Administrators and TrustedInstaller may write (made so
// when missing), never through a link, never into a file with a second
// name, and with a temporary name no one can plant a file under.
//
// Wine keeps no DACLs (every file reads as its prefix's user's): the
// folders' descriptors are answered through the seam, with the documented
// forms; the links, the folders made and the files are real.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "BuildPath.h"
#include "TrustedFolders.h"
#include "platform/Seams.h"
#include "update/AdminOnlyTarget.h"
#include "update/CmTraceLog.h"
#include "update/RunResult.h"

namespace {

namespace fs = std::filesystem;
using platform::seams::ScopedSeam;
using update::CmTraceLog;
using update::LogType;

std::string ReadBytes(const fs::path& Path) {
  std::ifstream in(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const fs::path& Path, const std::string& Bytes) {
  std::ofstream out(Path, std::ios::binary | std::ios::trunc);
  out << Bytes;
}

std::string Narrow(const std::wstring& Text) {
  return std::string(Text.begin(), Text.end());
}

// ProgramData's own entries, which a folder made there by hand inherits:
// Users may create files and folders in it.
constexpr const wchar_t* ProgramDataInherited =
    L"O:BAD:AI(A;OICIID;FA;;;SY)(A;OICIID;FA;;;BA)(A;OICIID;0x1200a9;;;BU)(A;CIID;DCLCRPCR;;;BU)"
    L"(A;OICIIOID;GA;;;CO)";

// C:\Windows\Temp: Users may add files and folders (and CREATOR OWNER owns what they add).
constexpr const wchar_t* WindowsTemp =
    L"O:SYD:P(A;OICIIO;GA;;;CO)(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;CI;DCLCRPCR;;;BU)";

// A folder of its own for each test: Records (the folder the records go
// into) and Elsewhere (another folder, for the files links lead to).
class RecordTarget : public testing::Test {
 protected:
  void SetUp() override {
    Root = fs::path(testpaths::HostPath(UPDATE_TEST_SCRATCH)) /
           (L"target-" + fs::path(testing::UnitTest::GetInstance()->current_test_info()->name()).wstring());
    std::error_code ignored;
    fs::remove_all(Root, ignored);
    fs::create_directories(Records());
    fs::create_directories(Elsewhere());
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(Root, ignored);
  }

  fs::path Records() const { return Root / "records"; }
  fs::path Elsewhere() const { return Root / "elsewhere"; }
  std::vector<std::wstring> Listing(const fs::path& Folder) const {
    std::vector<std::wstring> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(Folder)) {
      names.push_back(entry.path().filename().wstring());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // The descriptor every folder reads as (Wine's answer replaced).
  void EveryFolderReadsAs(std::wstring Sddl) {
    FSecurity.emplace(update::AdminOnlyTarget::FolderSecuritySeam,
                      [Sddl](const std::wstring&, HANDLE) { return Sddl; });
  }

  fs::path Root;

 private:
  std::optional<ScopedSeam<std::function<std::wstring(const std::wstring&, HANDLE)>>> FSecurity;
};

TEST_F(RecordTarget, AFolderOthersMayWriteGetsNoLogAndNoResult) {
  const struct {
    const char* Name;
    std::wstring Sddl;
    bool Written;
  } cases[] = {
      {"the tool's own folders", update::TargetFolderSecurity, true},
      {"TrustedInstaller's, Users read", L"O:S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464"
                                        L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FR;;;BU)",
       true},
      {"Windows\\Temp: Users may add files", WindowsTemp, false},
      {"made by hand under ProgramData", ProgramDataInherited, false},
      {"a user owns it", L"O:S-1-5-21-1004336348-1177238915-682003330-1001D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)",
       false},
      {"Everyone may write", L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FA;;;WD)", false},
      {"no DACL", L"O:BA", false},
      {"unreadable", L"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EveryFolderReadsAs(c.Sddl);
    const fs::path log = Records() / "BIOSUpdate.log";
    const fs::path result = Records() / "result.json";
    {
      CmTraceLog writer(log.wstring());
      writer.Write(LogType::Information, L"BIOSUpdate", L"a record");
      EXPECT_EQ(writer.Writable(), c.Written);
      // The reason names the folder and what is wrong with it.
      EXPECT_EQ(writer.Refusal().find(L"may write to this folder") != std::wstring::npos, !c.Written)
          << Narrow(writer.Refusal());
    }
    std::wstring refusal;
    EXPECT_EQ(update::WriteRunResult(result.wstring(), update::RunRecord(), refusal), c.Written);
    EXPECT_EQ(refusal.empty(), c.Written) << Narrow(refusal);
    EXPECT_EQ(update::AdminOnlyTarget::RefusalFor(result.wstring()).empty(), c.Written);
    EXPECT_EQ(Listing(Records()).size(), c.Written ? 2u : 0u);
    fs::remove(log);
    fs::remove(result);
  }
}

// Plants something at the log's and the result's names in turn, then
// checks that neither is written, that nothing else is made and that the
// file a link leads to is as it was.
void NeitherWrittenNorReplaced(const fs::path& Records, const fs::path& Other,
                               const std::function<void(const fs::path&)>& Plant) {
  const fs::path log = Records / "BIOSUpdate.log";
  const fs::path result = Records / "result.json";
  Plant(log);
  Plant(result);
  {
    CmTraceLog writer(log.wstring());
    writer.Write(LogType::Information, L"BIOSUpdate", L"a record");
    EXPECT_FALSE(writer.Writable());
    EXPECT_FALSE(writer.Refusal().empty());
  }
  std::wstring refusal;
  EXPECT_FALSE(update::WriteRunResult(result.wstring(), update::RunRecord(), refusal));
  EXPECT_FALSE(refusal.empty());
  EXPECT_FALSE(update::AdminOnlyTarget::RefusalFor(result.wstring()).empty());
  EXPECT_EQ(ReadBytes(Other), "[boot]\r\n");
  std::vector<std::wstring> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(Records)) {
    names.push_back(entry.path().filename().wstring());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::wstring>{L"BIOSUpdate.log", L"result.json"}));
}

TEST_F(RecordTarget, ASecondNameOfAnotherFileOrAFolderInTheFilesPlaceIsNeitherWrittenNorReplaced) {
  const updatetest::TrustedFolders trusted(Records().wstring());
  const fs::path system = Elsewhere() / "system.ini";
  WriteBytes(system, "[boot]\r\n");
  {
    SCOPED_TRACE("a second name (hard link) of another file");
    NeitherWrittenNorReplaced(Records(), system, [&](const fs::path& At) {
      ASSERT_TRUE(CreateHardLinkW(At.c_str(), system.c_str(), nullptr));
    });
  }
  fs::remove(Records() / "BIOSUpdate.log");
  fs::remove(Records() / "result.json");
  {
    SCOPED_TRACE("a folder");
    NeitherWrittenNorReplaced(Records(), system, [](const fs::path& At) {
      ASSERT_TRUE(CreateDirectoryW(At.c_str(), nullptr));
    });
  }
  EXPECT_EQ(Listing(Elsewhere()), std::vector<std::wstring>{L"system.ini"});
}

TEST_F(RecordTarget, ASymbolicLinkInTheFilesPlaceIsNeitherWrittenNorReplaced) {
  const updatetest::TrustedFolders trusted(Records().wstring());
  const fs::path system = Elsewhere() / "system.ini";
  WriteBytes(system, "[boot]\r\n");
  const fs::path probe = Records() / "probe";
  if (!CreateSymbolicLinkW(probe.c_str(), system.c_str(), 0) ||
      GetFileAttributesW(probe.c_str()) == INVALID_FILE_ATTRIBUTES) {
    GTEST_SKIP() << "Wine cannot show this: its CreateSymbolicLinkW answers TRUE and makes nothing";
  }
  DeleteFileW(probe.c_str());
  NeitherWrittenNorReplaced(Records(), system, [&](const fs::path& At) {
    ASSERT_TRUE(CreateSymbolicLinkW(At.c_str(), system.c_str(), 0));
  });
}

TEST_F(RecordTarget, NoPlantedFileStopsTheResultsTemporaryFile) {
  // Files under every name a writer numbering its temporary files from the
  // process id would try: the result goes in all the same, beside them.
  const updatetest::TrustedFolders trusted(Records().wstring());
  const fs::path result = Records() / "result.json";
  const std::wstring stem = result.wstring() + L"." + std::to_wstring(GetCurrentProcessId()) + L"-";
  for (int n = 0; n < 100; ++n) {
    WriteBytes(stem + std::to_wstring(n) + L".tmp", "planted");
  }
  update::RunRecord record;
  record.Mode = L"install";
  ASSERT_TRUE(update::WriteRunResult(result.wstring(), record));
  EXPECT_EQ(ReadBytes(result), update::RunResultJson(record));
  EXPECT_EQ(Listing(Records()).size(), 101u);
  EXPECT_EQ(ReadBytes(stem + L"0.tmp"), "planted");
}

TEST_F(RecordTarget, AMissingFolderIsMadeAndTrustedByTheProcessThatMadeItAlone) {
  // Every folder found reads as one users may write (as Wine shows all
  // of them): only the folders this process makes are written into.
  EveryFolderReadsAs(ProgramDataInherited);
  const fs::path made = Records() / "made" / "deeper";
  const fs::path log = made / "BIOSUpdate.log";
  const fs::path result = made / "result.json";
  CmTraceLog writer(log.wstring());
  writer.Write(LogType::Information, L"BIOSUpdate", L"into a folder of its own");
  EXPECT_TRUE(writer.Writable()) << Narrow(writer.Refusal());
  EXPECT_TRUE(update::WriteRunResult(result.wstring(), update::RunRecord()));
  EXPECT_EQ(Listing(made), (std::vector<std::wstring>{L"BIOSUpdate.log", L"result.json"}));
  EXPECT_EQ(Listing(Records() / "made"), std::vector<std::wstring>{L"deeper"});

  // A folder that was there before is judged on its descriptor.
  std::wstring refusal;
  EXPECT_FALSE(update::WriteRunResult((Records() / "result.json").wstring(), update::RunRecord(), refusal));
  EXPECT_NE(refusal.find(L"may write to this folder"), std::wstring::npos) << Narrow(refusal);
}

TEST_F(RecordTarget, AFullLogRollsOverOnlyOntoAPlainFile) {
  const updatetest::TrustedFolders trusted(Records().wstring());
  const fs::path system = Elsewhere() / "system.ini";
  WriteBytes(system, "[boot]\r\n");
  const fs::path log = Records() / "BIOSUpdate.log";
  const fs::path rolled = Records() / "BIOSUpdate.lo_";
  WriteBytes(log, std::string(static_cast<std::size_t>(CmTraceLog::LargestLog), 'x'));
  ASSERT_TRUE(CreateHardLinkW(rolled.c_str(), system.c_str(), nullptr));
  CmTraceLog writer(log.wstring());
  writer.Write(LogType::Information, L"BIOSUpdate", L"past the bound");
  // No rollover onto the link: the record goes into the full log.
  EXPECT_TRUE(writer.Writable());
  EXPECT_GT(fs::file_size(log), static_cast<std::uintmax_t>(CmTraceLog::LargestLog));
  EXPECT_EQ(ReadBytes(system), "[boot]\r\n");

  // A plain rolled-over file, or none, is replaced as ever.
  fs::remove(rolled);
  writer.Write(LogType::Information, L"BIOSUpdate", L"rolled over");
  EXPECT_GT(fs::file_size(rolled), static_cast<std::uintmax_t>(CmTraceLog::LargestLog));
  EXPECT_LT(fs::file_size(log), 4096u);
}

TEST_F(RecordTarget, APathThatNamesNoFileIsRefused) {
  const updatetest::TrustedFolders trusted(Records().wstring());
  for (const std::wstring& path :
       {Records().wstring() + L"\\", Records().wstring() + L"\\result.json:stream", std::wstring()}) {
    SCOPED_TRACE(Narrow(path));
    EXPECT_FALSE(update::AdminOnlyTarget::RefusalFor(path).empty());
    EXPECT_FALSE(update::WriteRunResult(path, update::RunRecord()));
  }
  EXPECT_TRUE(Listing(Records()).empty());
}

}  // namespace
