/*
 * Keeps one process-wide live count per handle kind and implements the two owners that are not
 * template instances. Taking a handle raises the count of its kind, and closing it or giving it
 * away lowers the same count, while a move leaves the counts alone. Two snapshots taken around a
 * piece of work can then be compared as text to show what it left open.
 */
#include "platform/Handles.h"

// The function-local static is set up on first use, so owners built during static initialization
// can already count. HandleKind::Count is the array size, not a valid index.
std::atomic<long>& HandleCounts::Counter(HandleKind kind) {
  static std::atomic<long> counters[static_cast<std::size_t>(HandleKind::Count)];
  return counters[static_cast<std::size_t>(kind)];
}

// Each counter is read on its own, so handles taken on other threads meanwhile can make the counts
// disagree in time.
HandleCounts::Counts HandleCounts::Snapshot() {
  Counts counts{};
  for (std::size_t i = 0; i < counts.size(); ++i) counts[i] = Live(static_cast<HandleKind>(i));
  return counts;
}

const wchar_t* HandleCounts::KindName(HandleKind kind) {
  switch (kind) {
    case HandleKind::DC: return L"DC";
    case HandleKind::WindowDC: return L"WindowDC";
    case HandleKind::Bitmap: return L"Bitmap";
    case HandleKind::Font: return L"Font";
    case HandleKind::Brush: return L"Brush";
    case HandleKind::Pen: return L"Pen";
    case HandleKind::Region: return L"Region";
    case HandleKind::Kernel: return L"Kernel";
    case HandleKind::Key: return L"Key";
    case HandleKind::Count: break;
  }
  return L"?";
}

std::wstring HandleCounts::Difference(const Counts& before, const Counts& after) {
  std::wstring text;
  for (std::size_t i = 0; i < before.size(); ++i) {
    long delta = after[i] - before[i];
    if (delta == 0) continue;
    if (!text.empty()) text += L", ";
    text += KindName(static_cast<HandleKind>(i));
    // Only the plus is added here, since to_wstring writes the minus itself: 3 before and 1 after
    // gives " -2".
    text += delta > 0 ? L" +" : L" ";
    text += std::to_wstring(delta);
  }
  return text;
}

// ---------------------------------------------------------------------------
namespace {

HandleKind KindOfGdiObject(HGDIOBJ h) {
  switch (GetObjectType(h)) {
    case OBJ_FONT: return HandleKind::Font;
    case OBJ_BRUSH: return HandleKind::Brush;
    case OBJ_PEN:
    case OBJ_EXTPEN: return HandleKind::Pen;
    case OBJ_REGION: return HandleKind::Region;
    // Every other type, and a failed query (0), counts as Bitmap.
    default: return HandleKind::Bitmap;
  }
}

}  // namespace

UniqueGdiObject& UniqueGdiObject::operator=(UniqueGdiObject&& other) noexcept {
  if (this != &other) {
    reset();
    FHandle = std::exchange(other.FHandle, nullptr);
    // The kind travels with the handle so that the later release lowers the counter that was
    // raised.
    FKind = other.FKind;
  }
  return *this;
}

void UniqueGdiObject::reset(HGDIOBJ h) {
  // Without this test, resetting to the held handle would delete it and then keep it.
  if (h == FHandle) return;
  if (FHandle != nullptr) {
    DeleteObject(FHandle);
    HandleCounts::Released(FKind);
  }
  FHandle = h;
  if (FHandle != nullptr) {
    FKind = KindOfGdiObject(FHandle);
    HandleCounts::Acquired(FKind);
  }
}

HGDIOBJ UniqueGdiObject::release() {
  if (FHandle != nullptr) HandleCounts::Released(FKind);
  return std::exchange(FHandle, nullptr);
}

// ---------------------------------------------------------------------------
UniqueWindowDC::UniqueWindowDC(HWND wnd) : FWnd(wnd), FDC(GetDC(wnd)) {
  if (FDC != nullptr) HandleCounts::Acquired(HandleKind::WindowDC);
}

UniqueWindowDC& UniqueWindowDC::operator=(UniqueWindowDC&& other) noexcept {
  if (this != &other) {
    reset();
    FWnd = std::exchange(other.FWnd, nullptr);
    FDC = std::exchange(other.FDC, nullptr);
  }
  return *this;
}

void UniqueWindowDC::reset() {
  // Tests the DC rather than the window, because a null window is valid and means the screen.
  if (FDC != nullptr) {
    ReleaseDC(FWnd, FDC);
    HandleCounts::Released(HandleKind::WindowDC);
  }
  FDC = nullptr;
  FWnd = nullptr;
}
