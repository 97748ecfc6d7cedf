// Stand-in for the board maker's I/O driver installer
// (Tool\QoUpIo\QoUpIoIns.exe): it installs nothing; it leaves its journal
// line and succeeds.
#include "StandIn.h"

int wmain(int argc, wchar_t** argv) {
  sim::StandIn self(argc, argv, SIM_KIT_DEPTH, "the board maker's I/O driver installer");
  return 0;
}
