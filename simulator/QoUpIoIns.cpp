// Stand-in for the board maker's I/O driver installer
// (Tool\QoUpIo\QoUpIoIns.exe): it installs nothing; it leaves its journal
// line, hangs first when the board's HangIn asks, and succeeds.
#include "Board.h"
#include "StandIn.h"

int wmain(int argc, wchar_t** argv) {
  sim::StandIn self(argc, argv, SIM_KIT_DEPTH, "the board maker's I/O driver installer");
  // It needs no board: without one (or with one it cannot read) it still succeeds.
  sim::Board board;
  std::wstring why;
  if (sim::LoadBoard(self.KitFolder(), board, why)) sim::HangIfAsked(board, sim::Step::QoUpIoIns);
  return 0;
}
