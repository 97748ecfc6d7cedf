// The cost of one whole update run beside the programs it runs: the private
// copy and its hashes, the guards, the records and the starting of each
// program, against the simulated board with its instant stand-ins, for a
// 32 MiB and a 256 MiB capsule (the largest the tool takes).
//
// The floor, measured in the same run: one plain CopyFileW of the capsule
// and one SHA-256 pass over it with the tool's own hash. A run and the floor
// are timed in alternating rounds; the median round of each counts. The
// programs' own time (each step's ElapsedMs, from its start to the end of
// its last process) is taken off the run's. Goal: the rest at most 1.5
// times the floor.
//
// Nothing here touches the machine: BitLocker and the power status are read
// through their seams (the suspension is never reached: the volume reads as
// unprotected), the records go to a scratch log, a registry key of the
// benchmark's own (removed at the end) and an event seam.
#include "BenchClock.h"
#include "TestSupport.h"
#include "platform/Seams.h"
#include "platform/Sha256.h"
#include "update/CmTraceLog.h"
#include "update/EventLog.h"
#include "update/MachineRecord.h"
#include "update/RunRecords.h"
#include "update/UpdateRun.h"
#include "Capsule.h"

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

using namespace platform::seams;

constexpr double kFloorGoal = 1.5;
constexpr const wchar_t* kRecordKey = L"SOFTWARE\\Corvault\\BIOSUpdate run benchmark";

// Where the time of one run went, from the observer's calls: the copy (and
// the stale answer's delete) ends where the first program starts; the
// guards and the check that the copy is unchanged lie between the answer
// and the flash (the engine reports the guards after that check).
struct Split {
  double Total = 0;
  double Programs = 0;
  double CopyAndHash = 0;
  double GuardsAndCheck = 0;
  double Records = 0;
  double Own() const { return Total - Programs; }
  // Starting programs and waiting on their trees, reading the answer.
  double Rest() const { return Own() - CopyAndHash - GuardsAndCheck - Records; }
};

class TimingObserver : public RunObserver {
public:
  TimingObserver(RunObserver& Inner, double Start) : FInner(Inner), FStart(Start) {}
  void StepEnded(const wchar_t* Name, const String& CommandLine, const StepResult& Result) override {
    const double now = bench::Now();
    const double elapsed = Result.ElapsedMs / 1000.0;
    if (FFirstStep) {
      FFirstStep = false;
      Times.CopyAndHash = now - elapsed - FStart;
    }
    Times.Programs += elapsed;
    Timed([&] { FInner.StepEnded(Name, CommandLine, Result); });
  }
  void AnswerRead(const RomAnswerValues& Values) override {
    Timed([&] { FInner.AnswerRead(Values); });
    FAnswerAt = bench::Now();
    FRecordsSinceAnswer = 0;
  }
  void GuardsRead(const FlashGuardResult& Guards) override {
    Timed([&] { FInner.GuardsRead(Guards); });
  }
  void FlashStarting() override {
    Times.GuardsAndCheck = bench::Now() - FAnswerAt - FRecordsSinceAnswer;
    FInner.FlashStarting();
  }
  void FlashEnded() override { FInner.FlashEnded(); }

  template <class Work>
  void Timed(Work work) {
    const double t0 = bench::Now();
    work();
    const double spent = bench::Now() - t0;
    Times.Records += spent;
    FRecordsSinceAnswer += spent;
  }

  Split Times;

private:
  RunObserver& FInner;
  double FStart;
  bool FFirstStep = true;
  double FAnswerAt = 0;
  double FRecordsSinceAnswer = 0;
};

// One run as a front end makes it: the log as it goes, the outcome and the
// registry record and event at its end. False when it did not complete.
bool OneRun(const apptest::TestKit& Kit, const String& Capsule, const String& LogPath, Split& Times) {
  // Each run is the first flash of this start of Windows: the record of the
  // one before would leave a restart pending, and a run then flashes nothing.
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, kRecordKey);
  update::RunRecord record;
  record.Mode = L"install";
  record.Capsule = Capsule;
  const double start = bench::Now();
  update::CmTraceLog log(LogPath);
  const double logOpened = bench::Now();
  RunRecorder recorder(log, record);
  TimingObserver observer(recorder, logOpened);
  UpdateJob job;
  job.Folder = Kit.Path();
  job.BiosFile = Capsule;
  job.Me = MeDecision::NotNeeded;
  const RunOutcome outcome = RunUpdate(job, observer);
  observer.Timed([&] {
    RecordOutcome(outcome, log, record);
    FinishRecords(log, record);
  });
  Times = observer.Times;
  Times.Records += logOpened - start;
  Times.Total = bench::Now() - start;
  DeleteFileW(LogPath.c_str());
  if (outcome.Result != RunResult::Completed) {
    std::printf("  a run ended with result %d, cause %d\n", static_cast<int>(outcome.Result),
                static_cast<int>(outcome.Cause));
    return false;
  }
  return true;
}

// The floor: what no run can do without.
bool Floor(const String& Capsule, const String& Copy) {
  const bool copied = CopyFileW(Capsule.c_str(), Copy.c_str(), TRUE) != FALSE;
  const bool hashed = platform::Sha256OfFile(Copy).has_value();
  DeleteFileW(Copy.c_str());
  return copied && hashed;
}

void WriteCapsule(const String& Path, std::int64_t FileBytes) {
  const std::string model = apptest::BoardSettings().Model;
  const std::size_t header = sim::MakeCapsule(model, std::vector<std::uint8_t>(1, 0)).size() - 1;
  std::vector<std::uint8_t> payload(static_cast<std::size_t>(FileBytes) - header);
  std::uint32_t x = 2463534242u;  // incompressible bytes, as a capsule's are
  for (auto& b : payload) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<std::uint8_t>(x);
  }
  apptest::WriteBinaryFile(Path, sim::MakeCapsule(model, payload));
}

bool Measure(int mebibytes, int rounds) {
  apptest::TestKit kit;
  const String capsule = kit.Path() + L"bios.cap";
  WriteCapsule(capsule, std::int64_t{mebibytes} << 20);
  // In a folder the run makes: the log is written only into folders no one
  // but the administrators may write or that the process made (Wine shows
  // every other folder as its user's), so the records' time is measured.
  const String logPath = kit.Path() + L"records\\BIOSUpdate.log";
  const String floorCopy = kit.Path() + L"floor.cap";

  std::vector<Split> runs;
  std::vector<double> own, floor;
  bool allCompleted = true, floorWorked = true;
  for (int r = 0; r < rounds; ++r) {
    Split s;
    allCompleted = OneRun(kit, capsule, logPath, s) && allCompleted;
    runs.push_back(s);
    own.push_back(s.Own());
    const double t0 = bench::Now();
    floorWorked = Floor(capsule, floorCopy) && floorWorked;
    floor.push_back(bench::Now() - t0);
  }
  const double ownMs = bench::Median(own) * 1000;
  const double floorMs = bench::Median(floor) * 1000;
  auto median = [&](double Split::*field) {
    std::vector<double> v;
    for (const Split& s : runs) v.push_back(s.*field);
    return bench::Median(v) * 1000;
  };
  std::vector<double> rest;
  for (const Split& s : runs) rest.push_back(s.Rest());
  std::printf("run with a %d MiB capsule (median of %d alternating rounds):\n", mebibytes, rounds);
  std::printf("  whole run %.0f ms, programs %.0f ms, the tool's own %.0f ms; floor (CopyFileW + SHA-256) %.0f ms\n",
              median(&Split::Total), median(&Split::Programs), ownMs, floorMs);
  std::printf("  own: copy+hash %.0f ms, guards and the copy's check before the flash %.1f ms, records %.1f ms, "
              "starting and waiting %.0f ms\n",
              median(&Split::CopyAndHash), median(&Split::GuardsAndCheck), median(&Split::Records),
              bench::Median(rest) * 1000);
  char what[96];
  std::snprintf(what, sizeof what, "run %d MiB: own work / copy+hash floor", mebibytes);
  bench::PrintGoal(what, ownMs / floorMs, true, kFloorGoal);
  if (!allCompleted) std::printf("  a run did not complete\n");
  if (!floorWorked) std::printf("  the floor's copy or hash failed\n");
  return allCompleted && floorWorked;
}

}  // namespace

int main() {
  ScopedSeam power(PowerStatusSeam, PowerStatusFn([](SYSTEM_POWER_STATUS& Status) {
                     Status = {};
                     Status.ACLineStatus = 1;
                     Status.BatteryFlag = 128;  // no battery
                     Status.BatteryLifePercent = 255;
                     return true;
                   }));
  ScopedSeam state(BitLockerStateSeam, BitLockerStateFn([] { return BitLockerState::NotProtected; }));
  bool suspensionReached = false;
  ScopedSeam suspend(BitLockerSuspendSeam, BitLockerSuspendFn([&] {
                       suspensionReached = true;
                       return BitLockerSuspension::Refused;
                     }));
  update::CmTraceLog::ProgramDataSeam = [] { return std::wstring(); };
  update::MachineRecordKey = kRecordKey;
  update::EventSourceKey = std::wstring(kRecordKey) + L"\\EventSource";
  update::ReportEventSeam = [](WORD, DWORD, const std::vector<std::wstring>&) { return true; };

  const bool small = Measure(32, 7);
  const bool large = Measure(256, 3);
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, kRecordKey);
  if (suspensionReached) std::printf("the BitLocker suspension was reached\n");
  return small && large && !suspensionReached ? 0 : 1;
}
