// The run keeps Windows from an idle sleep from before the first of the
// board maker's programs until the last has ended, on every path, and gives
// the thread back the state it had. The seam stands for the thread's state as
// SetThreadExecutionState keeps it, so a step can look at it while it runs.
#include <gtest/gtest.h>

#include <vector>

#include "TestSupport.h"
#include "update/StayAwake.h"
#include "update/UpdateRun.h"
#include "platform/Seams.h"

namespace {

using apptest::TestKit;
using platform::seams::ScopedSeam;
using update::ExecutionStateFn;
using update::ExecutionStateSeam;
using update::StayAwake;

// The thread's execution state as SetThreadExecutionState keeps it: a
// continuous request replaces it, a request without ES_CONTINUOUS lasts one
// call; the answer is the state before.
class ThreadState {
 public:
  explicit ThreadState(EXECUTION_STATE Initial = ES_CONTINUOUS)
      : State(Initial), FSeam(ExecutionStateSeam, ExecutionStateFn([this](EXECUTION_STATE Flags) {
                                ++Calls;
                                const EXECUTION_STATE before = State;
                                if ((Flags & ES_CONTINUOUS) != 0) {
                                  State = Flags;
                                }
                                return before;
                              })) {}
  bool Awake() const { return (State & ES_SYSTEM_REQUIRED) != 0 && (State & ES_CONTINUOUS) != 0; }
  EXECUTION_STATE State;
  int Calls = 0;

 private:
  ScopedSeam<ExecutionStateFn> FSeam;
};

// Notes, as each program ends, whether the machine was held awake.
class AwakeWatcher : public RunObserver {
 public:
  explicit AwakeWatcher(const ThreadState& State) : FState(State) {}
  void StepEnded(const wchar_t* Name, const String&, const StepResult&) override {
    Steps.push_back(Name);
    AwakeInEach.push_back(FState.Awake());
  }
  void FlashStarting() override { AwakeAtFlash = FState.Awake(); }
  std::vector<String> Steps;
  std::vector<bool> AwakeInEach;
  bool AwakeAtFlash = false;

 private:
  const ThreadState& FState;
};

TEST(StayAwake, EveryProgramOfTheRunEndsWhileTheMachineIsHeldAwakeAndTheStateComesBackAfter) {
  struct Case {
    const char* Name;
    std::string Model;
    std::size_t Steps;
    RunResult Result;
  };
  const Case cases[] = {
      {"flashed", "SIMBOARD-TEST", 4, RunResult::Completed},
      {"wrong file", "OTHER-BOARD", 3, RunResult::WrongFile},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TestKit kit;
    const String capsule = kit.Path() + L"bios.cap";
    TestKit::MakeCapsule(capsule, c.Model, "ROM IMAGE OF THE TEST BOARD");
    ThreadState thread;
    AwakeWatcher watcher(thread);
    UpdateJob job;
    job.Folder = kit.Path();
    job.BiosFile = capsule;
    job.Me = MeDecision::NotNeeded;

    EXPECT_EQ(RunUpdate(job, watcher).Result, c.Result);

    EXPECT_EQ(watcher.Steps.size(), c.Steps);
    EXPECT_EQ(watcher.AwakeInEach, std::vector<bool>(c.Steps, true));
    EXPECT_EQ(watcher.AwakeAtFlash, c.Result == RunResult::Completed);
    EXPECT_FALSE(thread.Awake());
    EXPECT_EQ(thread.State, static_cast<EXECUTION_STATE>(ES_CONTINUOUS));
  }
}

TEST(StayAwake, NestedGuardsGiveBackTheStateTheyFoundAndARefusedRequestChangesNothing) {
  {
    // A window that already holds the display on keeps it after the run.
    ThreadState thread(ES_CONTINUOUS | ES_DISPLAY_REQUIRED);
    {
      StayAwake outer;
      EXPECT_TRUE(outer.Held());
      {
        StayAwake inner;
        EXPECT_TRUE(thread.Awake());
      }
      EXPECT_TRUE(thread.Awake());
    }
    EXPECT_EQ(thread.State, static_cast<EXECUTION_STATE>(ES_CONTINUOUS | ES_DISPLAY_REQUIRED));
  }
  {
    int calls = 0;
    ScopedSeam refused(ExecutionStateSeam, ExecutionStateFn([&calls](EXECUTION_STATE) {
                         ++calls;
                         return EXECUTION_STATE(0);
                       }));
    {
      StayAwake guard;
      EXPECT_FALSE(guard.Held());
    }
    EXPECT_EQ(calls, 1);
  }
}

// The real call on this machine accepts the request and gives the state back.
TEST(StayAwake, TheRealCallHoldsAndReleases) {
  const EXECUTION_STATE before = SetThreadExecutionState(ES_CONTINUOUS);
  ASSERT_NE(before, 0u);
  {
    StayAwake guard;
    EXPECT_TRUE(guard.Held());
    EXPECT_EQ(SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED),
              static_cast<EXECUTION_STATE>(ES_CONTINUOUS | ES_SYSTEM_REQUIRED));
  }
  EXPECT_EQ(SetThreadExecutionState(ES_CONTINUOUS), static_cast<EXECUTION_STATE>(ES_CONTINUOUS));
}

}  // namespace
