// Keeps Windows from sleeping while the board maker's programs run.
//
// Windows counts input, not disk or CPU work, as activity: a SYSTEM run at
// night on an idle laptop on its adapter could sleep in the middle of its
// flash. While a StayAwake lives, its thread asks the system to stay on
// (ES_CONTINUOUS | ES_SYSTEM_REQUIRED); when it ends the thread's earlier
// state is set again, so guards nest. This holds off idle sleep only: a
// closed lid, a sleep button, a shutdown or a restart someone chooses still
// happen.
//
// Class index:
//   StayAwake            the guard, one per span that must not sleep
//   ExecutionStateSeam   SetThreadExecutionState; a test watches the states asked for
#pragma once

#include <windows.h>

#include <functional>

namespace update {

using ExecutionStateFn = std::function<EXECUTION_STATE(EXECUTION_STATE Flags)>;
extern ExecutionStateFn ExecutionStateSeam;

class StayAwake {
 public:
  StayAwake();
  ~StayAwake();
  StayAwake(const StayAwake&) = delete;
  StayAwake& operator=(const StayAwake&) = delete;

  // False when the system refused the request (the run goes on: an update
  // that has started must not stop for it).
  bool Held() const { return FPrevious != 0; }

 private:
  EXECUTION_STATE FPrevious;  // the thread's state before; 0 when the request failed
};

}  // namespace update
