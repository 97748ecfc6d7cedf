// Helpers of the window's tests beside the kit helpers of TestSupport.h: the
// test language libraries and the built PNG library the window binds to, and
// a plain window that receives the update thread's events.
#pragma once

#include <windows.h>

#include <vector>

#include "TestSupport.h"

namespace apptest {

// The folder of the test language library (QoMultiLang.dll) that the tests
// bind the process's language binding to; it answers lengths and names on
// request through its Test* exports.
String LangLengthsFolder();
// The same library without QoGetLangName.
String LangHalfFolder();
// The folder of the built PNG library, Pixlode.dll.
String PixlodeFolder();

// A plain top-level window of the test thread on which the worker arms its
// events; Armed() takes the armed ones off (KillTimer answers whether one was).
class EventWindow {
public:
  EventWindow();
  ~EventWindow();
  EventWindow(const EventWindow&) = delete;
  EventWindow& operator=(const EventWindow&) = delete;
  HWND Handle() const { return FHandle; }
  std::vector<UINT_PTR> TakeArmed();

private:
  HWND FHandle;
};

}  // namespace apptest
