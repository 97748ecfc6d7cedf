// A library planted beside a program under the name of one that Windows
// loads late. It does nothing but say, through its one export, that it is
// the planted one.
#include <windows.h>

extern "C" __declspec(dllexport) int PlantMarker() {
  return 42;
}
