// No engine test may suspend this machine's BitLocker: a run that reaches the
// real suspension (a protected drive under a test that left its seam alone)
// fails instead. Records a run may write go to the test's own places.
#include <gtest/gtest.h>

#include "platform/Seams.h"
#include "update/CmTraceLog.h"
#include "update/EventLog.h"
#include "update/MachineRecord.h"

namespace {

constexpr const wchar_t* TestRecordKey = L"SOFTWARE\\Corvault\\BIOSUpdate engine tests";

// Every test starts in a new start of Windows: a run that flashed in an
// earlier test must not leave this one waiting for its restart (a restart
// drops the record's volatile boot key).
class NewBootForEveryTest : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override {
    RegDeleteKeyExW(HKEY_LOCAL_MACHINE, (std::wstring(TestRecordKey) + L"\\Boot").c_str(), KEY_WOW64_64KEY, 0);
  }
};

class EngineTestEnvironment : public ::testing::Environment {
public:
  void SetUp() override {
    ::testing::UnitTest::GetInstance()->listeners().Append(new NewBootForEveryTest);
    using namespace platform::seams;
    BitLockerSuspendSeam = BitLockerSuspendFn([] {
      ADD_FAILURE() << "a test reached the real BitLocker suspension";
      return BitLockerSuspension::Refused;
    });
    update::CmTraceLog::ProgramDataSeam = [] { return std::wstring(); };
    update::MachineRecordKey = TestRecordKey;
    update::EventSourceKey = std::wstring(TestRecordKey) + L"\\EventSource";
    update::ReportEventSeam = [](WORD, DWORD, const std::vector<std::wstring>&) { return true; };
  }

  void TearDown() override { RegDeleteTreeW(HKEY_LOCAL_MACHINE, TestRecordKey); }
};

const ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new EngineTestEnvironment());

}  // namespace
