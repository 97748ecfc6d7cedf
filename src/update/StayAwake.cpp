#include "update/StayAwake.h"

namespace update {

ExecutionStateFn ExecutionStateSeam = [](EXECUTION_STATE Flags) { return SetThreadExecutionState(Flags); };

StayAwake::StayAwake() : FPrevious(ExecutionStateSeam(ES_CONTINUOUS | ES_SYSTEM_REQUIRED)) {}

StayAwake::~StayAwake() {
  if (FPrevious == 0) {
    return;
  }
  // The earlier state comes back only when it was a continuous one; a thread
  // that had asked for nothing lasting is cleared with ES_CONTINUOUS alone.
  ExecutionStateSeam((FPrevious & ES_CONTINUOUS) != 0 ? FPrevious : ES_CONTINUOUS);
}

}  // namespace update
