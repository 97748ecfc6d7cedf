#include "app/UpdateEvents.h"

bool RaiseEvent(HWND Window, UpdateEvent Event) {
  return PostMessageW(Window, UpdateEventMessage, Event, 0) != FALSE;
}

bool StartFlashCreep(HWND Window) {
  return PostMessageW(Window, UpdateEventMessage, FlashCreepTimer, FlashCreepStarts) != FALSE;
}

bool StopFlashCreep(HWND Window) {
  return PostMessageW(Window, UpdateEventMessage, FlashCreepTimer, FlashCreepStops) != FALSE;
}
