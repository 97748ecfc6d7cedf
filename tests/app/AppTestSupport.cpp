/*
 * Turns the build's test folder macros into Windows paths with a closing backslash, and lets tests
 * drain a hidden window's posted events and timers without dispatching them.
 */
#include "AppTestSupport.h"

#include <stdexcept>

#include "app/UpdateEvents.h"

namespace apptest {

String LangLengthsFolder() {
  return WithBackslash(WinPath(APP_TEST_LANG_LENGTHS_DIR));
}

String LangHalfFolder() {
  return WithBackslash(WinPath(APP_TEST_LANG_HALF_DIR));
}

String PixlodeFolder() {
  return WithBackslash(WinPath(APP_TEST_PIXLODE_DIR));
}


EventWindow::EventWindow()
    : FHandle(CreateWindowExW(0, L"STATIC", L"events", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                              GetModuleHandleW(nullptr), nullptr)) {
  // A throw here skips the destructor, so DestroyWindow never gets a null handle.
  if (FHandle == nullptr) {
    throw std::runtime_error("cannot make the event window");
  }
}

EventWindow::~EventWindow() {
  DestroyWindow(FHandle);
}

std::vector<PostedEvent> EventWindow::TakePosted() {
  std::vector<PostedEvent> posted;
  MSG message;
  // The filter leaves the window's other messages queued.
  while (PeekMessageW(&message, FHandle, UpdateEventMessage, UpdateEventMessage, PM_REMOVE)) {
    posted.push_back({message.wParam, message.lParam});
  }
  return posted;
}

std::vector<UINT_PTR> EventWindow::TakeArmed() {
  std::vector<UINT_PTR> armed;
  // A timer id outside this range is missed; the result follows id order, not arming order.
  for (UINT_PTR id = WaitTextTimer; id <= ProbeAnsweredTimer; ++id) {
    if (KillTimer(FHandle, id)) {
      armed.push_back(id);
    }
  }
  return armed;
}

}  // namespace apptest
