// Helpers of the window's tests beside the kit helpers of TestSupport.h: the
// test language libraries and the built PNG library the window binds to, and
// a plain window that receives the update thread's events.
#pragma once

#include <windows.h>

#include <ostream>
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

// One UpdateEventMessage as it was posted: the event, and for the flash
// creep whether it starts or stops (0 for the others).
struct PostedEvent {
  UINT_PTR Event;
  LPARAM Change;
  bool operator==(const PostedEvent&) const = default;
  friend void PrintTo(const PostedEvent& Posted, std::ostream* Out) {
    *Out << "{" << Posted.Event << ", " << Posted.Change << "}";
  }
};

// A plain top-level window of the test thread to which the worker posts its
// events. TakePosted takes them out of the thread's queue in their order;
// TakeArmed takes off the timers armed on the window (KillTimer answers
// whether one was).
class EventWindow {
public:
  EventWindow();
  ~EventWindow();
  EventWindow(const EventWindow&) = delete;
  EventWindow& operator=(const EventWindow&) = delete;
  HWND Handle() const { return FHandle; }
  std::vector<PostedEvent> TakePosted();
  std::vector<UINT_PTR> TakeArmed();

private:
  HWND FHandle;
};

}  // namespace apptest
