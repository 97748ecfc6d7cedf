// Binds the process's language binding to the test language library before
// any test runs, so every text the tool translates reaches a library the
// tests steer (catalogue, language name, reported lengths). The PNG binding
// is bound to the built Pixlode.dll the same way, once, because a loaded
// library cannot leave the scratch kits the window tests make and remove.
// No test may suspend this machine's BitLocker: a run that reaches the real
// suspension (a protected drive under a test that left its seam alone)
// fails instead. The records every window run keeps (log, registry record,
// Application event) go to the test's own places, never the machine's.
#include <gtest/gtest.h>

#include "AppTestSupport.h"
#include "platform/Graphics.h"
#include "platform/Seams.h"
#include "support/PngReader.h"
#include "support/QoMultiLangDll.h"
#include "update/CmTraceLog.h"
#include "update/EventLog.h"
#include "update/MachineRecord.h"

namespace {

// Every test starts in a new start of Windows: a run that flashed in an
// earlier test must not leave this one waiting for its restart (a restart
// drops the record's volatile boot key).
class NewBootForEveryTest : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override {
    RegDeleteKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Corvault\\BIOSUpdate app tests\\Boot", KEY_WOW64_64KEY, 0);
  }
};

class AppTestEnvironment : public ::testing::Environment {
public:
  void TearDown() override {
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Corvault\\BIOSUpdate app tests");
  }

  void SetUp() override {
    ::testing::UnitTest::GetInstance()->listeners().Append(new NewBootForEveryTest);
    using namespace platform::seams;
    BitLockerSuspendSeam = BitLockerSuspendFn([] {
      ADD_FAILURE() << "a test reached the real BitLocker suspension";
      return BitLockerSuspension::Refused;
    });
    update::CmTraceLog::ProgramDataSeam = [] { return std::wstring(); };
    update::MachineRecordKey = L"SOFTWARE\\Corvault\\BIOSUpdate app tests";
    update::EventSourceKey = L"SOFTWARE\\Corvault\\BIOSUpdate app tests\\EventSource";
    update::ReportEventSeam = [](WORD, DWORD, const std::vector<std::wstring>&) { return true; };
    {
      ScopedSeam folder(ToolFolderSeam, ToolFolderFn([] { return apptest::LangLengthsFolder(); }));
      ASSERT_TRUE(QoMultiLangDll::GetInstance()->IsBound());
    }
    {
      ScopedSeam folder(ToolFolderSeam, ToolFolderFn([] { return apptest::PixlodeFolder(); }));
      TBitmap face;
      LoadPngFile(apptest::SkinPicture("button/button_n.png"), &face);
      ASSERT_FALSE(face.Empty());
    }
  }
};

const ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new AppTestEnvironment());
}  // namespace
