// One update per machine: the named mutex that the first copy of the tool
// holds, tried from other threads as another copy would (a mutex is owned by
// a thread, so a second try on the holding thread would succeed).
#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "update/MachineUpdateLock.h"

namespace {

// A name of this test run's own, so a real update on this machine is neither
// blocked nor seen.
String TestLockName() {
  return L"Local\\BIOSUpdate.test-lock." + std::to_wstring(GetCurrentProcessId());
}

bool HeldOnAnotherThread(const String& Name) {
  bool held = false;
  std::thread([&] { held = MachineUpdateLock(Name).Held(); }).join();
  return held;
}

TEST(MachineUpdateLock, OneHolderAtATimeAndFreeAgainWhenReleased) {
  const String name = TestLockName();
  {
    MachineUpdateLock first(name);
    ASSERT_TRUE(first.Held());
    EXPECT_FALSE(HeldOnAnotherThread(name));
    EXPECT_FALSE(HeldOnAnotherThread(name));
  }
  EXPECT_TRUE(HeldOnAnotherThread(name));
}

TEST(MachineUpdateLock, ACopyThatEndedWithoutReleasingLeavesItFree) {
  const String name = TestLockName();
  // Another holder of the name keeps the mutex in existence.
  HANDLE keep = CreateMutexW(nullptr, FALSE, name.c_str());
  ASSERT_NE(keep, nullptr);
  // A thread that takes it and ends without releasing: the system marks the
  // mutex abandoned, as when a copy of the tool is killed.
  std::thread([&] { EXPECT_EQ(WaitForSingleObject(keep, 0), WAIT_OBJECT_0); }).join();
  EXPECT_TRUE(HeldOnAnotherThread(name));
  CloseHandle(keep);
}

}  // namespace
