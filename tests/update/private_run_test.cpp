// The run's private folder: the copy of the board maker's files every maker
// program runs from, the marker that names the run's job, and what the next
// start does with the folder of a run that was killed: refuse while its
// programs still run, remove it (and say so) once they have ended.
#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "TestSupport.h"
#include "platform/Handles.h"
#include "platform/SecurityDescriptor.h"
#include "platform/Seams.h"
#include "update/MakerFiles.h"
#include "update/PrivateCapsule.h"
#include "update/PrivateRun.h"
#include "update/ProcessTree.h"
#include "update/UpdateRun.h"

namespace {

using apptest::FileExists;

bool FolderExists(const String& Path) {
  const DWORD attributes = GetFileAttributesW(Path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}
using apptest::ReadBinaryFile;
using apptest::ScratchFolder;
using apptest::TestKit;
using platform::seams::ScopedSeam;

class PrivateRunTest : public ::testing::Test {
protected:
  ScratchFolder FParent{L"private-runs"};
  ScopedSeam<std::function<String()>> FParentSeam{PrivateRun::ParentFolderSeam,
                                                  [this] { return FParent.Path(); }};
  ScratchFolder FRecords{L"run-records"};
  ScopedSeam<std::function<String()>> FRecordSeam{PrivateRun::RecordFolderSeam,
                                                  [this] { return FRecords.Path() + L"Runs"; }};
  TestKit FKit;

  std::vector<String> FoldersInParent() const {
    std::vector<String> names;
    WIN32_FIND_DATAW found = {};
    const HANDLE search = FindFirstFileW((FParent.Path() + L"*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
      return names;
    }
    do {
      const String name = found.cFileName;
      if (name != L"." && name != L"..") {
        names.push_back(name);
      }
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return names;
  }
};

// A process of the job named JobName that runs until it is ended: what a
// killed run leaves behind while its flash goes on.
class OrphanInJob {
public:
  explicit OrphanInJob(const String& JobName) {
    const platform::SecurityDescriptor security(L"O:BAD:P(A;;GA;;;SY)(A;;GA;;;BA)");
    SECURITY_ATTRIBUTES attributes = {sizeof(attributes), security.Get(), FALSE};
    FJob.reset(CreateJobObjectW(&attributes, JobName.c_str()));
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION started = {};
    String commandLine = L"\"" + apptest::WinPath(APP_TEST_TREEPROG) + L"\" sleep 600000";
    if (FJob && CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr,
                               nullptr, &startup, &started)) {
      FProcess.reset(started.hProcess);
      CloseHandle(started.hThread);
      FRunning = AssignProcessToJobObject(FJob.get(), FProcess.get()) != FALSE;
    }
    // The job lives on through its process, as after the tool was killed.
    FJob.reset();
  }
  ~OrphanInJob() { End(); }
  bool Running() const { return FRunning; }
  void End() {
    if (FProcess) {
      TerminateProcess(FProcess.get(), 1);
      WaitForSingleObject(FProcess.get(), 10000);
      FProcess.reset();
    }
  }

private:
  UniqueHandle FJob;
  UniqueHandle FProcess;
  bool FRunning = false;
};

// What a run whose tool was killed leaves: its private folder (with a file
// in it) and its record naming the folder and the job.
String LeaveKilledRun(const String& Parent, const String& Records, const String& JobName) {
  const String folder = PrivateCapsule::MakePrivateFolder(Parent);
  apptest::WriteTextFile(folder + L"\\capsule.cap", "left by a killed run");
  const std::wstring record = JobName + L"\r\n" + folder + L"\r\n";
  const String file = Records + folder.substr(folder.rfind(L'\\') + 1) + L".run";
  const HANDLE handle = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  DWORD written = 0;
  WriteFile(handle, record.data(), static_cast<DWORD>(record.size() * sizeof(wchar_t)), &written, nullptr);
  CloseHandle(handle);
  return folder;
}

String TestJobName() {
  return L"Global\\BIOSUpdate-Run-test-" + std::to_wstring(GetCurrentProcessId());
}

TEST_F(PrivateRunTest, CopiesTheMakersFilesWithTheirLayoutAndRemovesThemAtTheEnd) {
  std::unique_ptr<PrivateRun> run;
  EarlierRuns earlier;
  ASSERT_EQ(PrivateRun::Begin(FKit.Path(), run, earlier), PrivateRunStart::Ready);
  ASSERT_NE(run, nullptr);
  EXPECT_TRUE(earlier.Interrupted.empty());
  EXPECT_EQ(run->Folder().rfind(FParent.Path() + L"BIOSUpdate-", 0), 0u) << apptest::Utf8(run->Folder());
  EXPECT_EQ(MakerFolder(), run->Folder());
  String stepJob;
  ASSERT_TRUE(NextStepJob(stepJob));
  EXPECT_EQ(stepJob, run->JobName());
  EXPECT_EQ(run->JobName().rfind(L"Global\\BIOSUpdate-Run-", 0), 0u);
  // Its record names the job and the folder.
  const std::string record = apptest::ReadTextFile(run->Record());
  const std::wstring expected = run->JobName() + L"\r\n" + run->Folder().substr(0, run->Folder().size() - 1) + L"\r\n";
  EXPECT_EQ(record, std::string(reinterpret_cast<const char*>(expected.data()), expected.size() * sizeof(wchar_t)));
  for (const wchar_t* place : maker::AllFiles) {
    SCOPED_TRACE(apptest::Utf8(place));
    EXPECT_EQ(ReadBinaryFile(run->Folder() + place), ReadBinaryFile(FKit.Path() + place));
  }
  // The capsule copies of the run go into its folder, and with it.
  const String capsuleSource = FKit.Path() + L"demo.cap";
  TestKit::MakeCapsule(capsuleSource, "SIMBOARD-TEST", "payload");
  {
    const auto capsule = PrivateCapsule::Make(capsuleSource);
    ASSERT_NE(capsule, nullptr);
    EXPECT_EQ(capsule->Path().rfind(run->Folder() + L"BIOSUpdate-", 0), 0u) << apptest::Utf8(capsule->Path());
  }
  const String folder = run->Folder();
  run.reset();
  EXPECT_FALSE(FolderExists(folder));
  EXPECT_TRUE(FoldersInParent().empty());
  ASSERT_TRUE(NextStepJob(stepJob));
  EXPECT_TRUE(stepJob.empty());
}

TEST_F(PrivateRunTest, AKitThatCannotBeCopiedLeavesNothingAndStartsNothing) {
  FKit.RemoveRomTool();
  std::unique_ptr<PrivateRun> run;
  EarlierRuns earlier;
  EXPECT_EQ(PrivateRun::Begin(FKit.Path(), run, earlier), PrivateRunStart::KitNotCopied);
  EXPECT_EQ(run, nullptr);
  EXPECT_TRUE(FoldersInParent().empty());
  String stepJob;
  EXPECT_TRUE(NextStepJob(stepJob));
  EXPECT_TRUE(stepJob.empty());
}

// The maker's programs of a killed run go on in its job: the next start
// refuses while they do, and afterwards reports the run as interrupted and
// removes its folder and record.
TEST_F(PrivateRunTest, AKilledRunsProgramsBlockTheNextStartUntilTheyEnd) {
  const String records = FRecords.Path() + L"Runs\\";
  ASSERT_TRUE(CreateDirectoryW(records.c_str(), nullptr));
  const String killedFolder = LeaveKilledRun(FParent.Path(), records, TestJobName());
  OrphanInJob orphan(TestJobName());
  ASSERT_TRUE(orphan.Running());

  std::unique_ptr<PrivateRun> next;
  EarlierRuns earlier;
  EXPECT_EQ(PrivateRun::Begin(FKit.Path(), next, earlier), PrivateRunStart::EarlierRunGoesOn);
  EXPECT_TRUE(earlier.StillRunning);
  EXPECT_EQ(next, nullptr);
  EXPECT_TRUE(FolderExists(killedFolder));
  EXPECT_EQ(FoldersInParent().size(), 1u);

  orphan.End();
  ASSERT_EQ(PrivateRun::Begin(FKit.Path(), next, earlier), PrivateRunStart::Ready);
  EXPECT_FALSE(earlier.StillRunning);
  ASSERT_EQ(earlier.Interrupted.size(), 1u);
  EXPECT_EQ(earlier.Interrupted[0], killedFolder);
  EXPECT_FALSE(FolderExists(killedFolder));
  EXPECT_EQ(FoldersInParent().size(), 1u);  // the new run's
}

// The review follows only the records: a folder of the name that no
// record names is left alone, and a record that names a folder of another
// form is dropped without touching that folder.
TEST_F(PrivateRunTest, TheReviewRemovesOnlyTheFoldersItsRecordsName) {
  const String records = FRecords.Path() + L"Runs\\";
  ASSERT_TRUE(CreateDirectoryW(records.c_str(), nullptr));
  const String planted = FParent.Path() + L"BIOSUpdate-00000000-0000-0000-0000-000000000001";
  ASSERT_TRUE(CreateDirectoryW(planted.c_str(), nullptr));
  const String elsewhere = FParent.Path() + L"Keep";
  ASSERT_TRUE(CreateDirectoryW(elsewhere.c_str(), nullptr));
  const String left = LeaveKilledRun(FParent.Path(), records, TestJobName());
  // A record naming a folder of another form.
  const std::wstring forged = TestJobName() + L"\r\n" + elsewhere + L"\r\n";
  const String forgedFile = records + L"forged.run";
  const HANDLE file = CreateFileW(forgedFile.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  WriteFile(file, forged.data(), static_cast<DWORD>(forged.size() * sizeof(wchar_t)), &written, nullptr);
  CloseHandle(file);

  const EarlierRuns found = ReviewEarlierRuns();
  EXPECT_FALSE(found.StillRunning);
  EXPECT_EQ(found.Interrupted.size(), 2u);
  EXPECT_FALSE(FolderExists(left));
  EXPECT_TRUE(FolderExists(planted));
  EXPECT_TRUE(FolderExists(elsewhere));
  EXPECT_FALSE(FileExists(forgedFile));
}

// Every program of the run runs in its job, from its private copy: a later
// copy could see each of them.
TEST_F(PrivateRunTest, StepsRunInTheRunsJob) {
  std::unique_ptr<PrivateRun> run;
  EarlierRuns earlier;
  ASSERT_EQ(PrivateRun::Begin(FKit.Path(), run, earlier), PrivateRunStart::Ready);
  const String pidFile = FParent.Path() + L"pid.txt";
  // A job of the step's name that exists already is not the run's: not started.
  {
    OrphanInJob squatter(TestJobName());
    ASSERT_TRUE(squatter.Running());
    EXPECT_EQ(RunStep(apptest::WinPath(APP_TEST_TREEPROG), FParent.Path(), L"pid \"" + pidFile + L"\"", 60000,
                      TestJobName())
                  .Ending,
              StepEnding::NotStarted);
    EXPECT_FALSE(FileExists(pidFile));
  }
  // While a step runs, its job is found by the name the record holds.
  String stepJob;
  ASSERT_TRUE(NextStepJob(stepJob));
  const String marker = FParent.Path() + L"seen.txt";
  std::thread watcher([&] {
    for (int i = 0; i < 200 && !FileExists(marker); ++i) {
      const UniqueHandle job(OpenJobObjectW(JOB_OBJECT_QUERY, FALSE, stepJob.c_str()));
      if (job) {
        apptest::WriteTextFile(marker, "seen");
      }
      Sleep(25);
    }
  });
  const StepResult step =
      RunStep(apptest::WinPath(APP_TEST_TREEPROG), FParent.Path(), L"sleep 3000", 60000, stepJob);
  watcher.join();
  EXPECT_EQ(step.Ending, StepEnding::Exited);
  EXPECT_TRUE(FileExists(marker)) << "the step's job was not found by its name";
}

}  // namespace
