// RAII owners for Win32 handles, one per kind, with live counts.
//
// Wine's GetGuiResources always answers 0, so leak tests cannot ask the system
// how many GDI objects a process holds; every owner here counts the handles it
// holds instead, per kind, and tests compare HandleCounts before and after.
//
// Class index:
//   HandleKind           the kinds counted (DC, WindowDC, Bitmap, Font, Brush, Pen, Region, Kernel, Key)
//   HandleCounts         Live(kind), Snapshot(), KindName(kind)
//   UniqueOwner<Traits>  the owner template: uncopyable, movable, get/release/reset
//   UniqueDC             CreateCompatibleDC/CreateDC -> DeleteDC
//   UniqueWindowDC       GetDC -> ReleaseDC (keeps its window)
//   UniqueBitmap, UniqueFont, UniqueBrush, UniquePen, UniqueRegion   -> DeleteObject
//   UniqueGdiObject      any other HGDIOBJ -> DeleteObject (counted with its real kind)
//   UniqueHandle         kernel handles -> CloseHandle (null and INVALID_HANDLE_VALUE are "none")
//   UniqueHKey           registry keys -> RegCloseKey
//   ScopedSelectObject   selects an object into a DC and puts the previous one back
#pragma once

#include <windows.h>

#include <array>
#include <atomic>
#include <string>
#include <utility>

enum class HandleKind { DC, WindowDC, Bitmap, Font, Brush, Pen, Region, Kernel, Key, Count };

class HandleCounts {
 public:
  using Counts = std::array<long, static_cast<std::size_t>(HandleKind::Count)>;

  // Handles of this kind held right now by owners in this process.
  static long Live(HandleKind kind) { return Counter(kind).load(); }
  static Counts Snapshot();
  static const wchar_t* KindName(HandleKind kind);
  // "Bitmap +1, Font -2" for the kinds whose counts differ; "" when none do.
  static std::wstring Difference(const Counts& before, const Counts& after);

  static void Acquired(HandleKind kind) { ++Counter(kind); }
  static void Released(HandleKind kind) { --Counter(kind); }

 private:
  static std::atomic<long>& Counter(HandleKind kind);
};

// Traits: Type, static constexpr HandleKind Kind, static bool IsNone(Type),
// static Type None(), static void Close(Type).
template <class Traits>
class UniqueOwner {
 public:
  using Type = typename Traits::Type;

  UniqueOwner() = default;
  explicit UniqueOwner(Type h) : FHandle(h) {
    if (!Traits::IsNone(FHandle)) HandleCounts::Acquired(Traits::Kind);
  }
  UniqueOwner(const UniqueOwner&) = delete;
  UniqueOwner& operator=(const UniqueOwner&) = delete;
  UniqueOwner(UniqueOwner&& other) noexcept : FHandle(other.FHandle) { other.FHandle = Traits::None(); }
  UniqueOwner& operator=(UniqueOwner&& other) noexcept {
    if (this != &other) {
      reset();
      FHandle = other.FHandle;
      other.FHandle = Traits::None();
    }
    return *this;
  }
  ~UniqueOwner() { reset(); }

  Type get() const { return FHandle; }
  explicit operator bool() const { return !Traits::IsNone(FHandle); }

  // Closes the held handle (if any) and takes h.
  void reset(Type h = Traits::None()) {
    if (h == FHandle) return;
    if (!Traits::IsNone(FHandle)) {
      Traits::Close(FHandle);
      HandleCounts::Released(Traits::Kind);
    }
    FHandle = h;
    if (!Traits::IsNone(FHandle)) HandleCounts::Acquired(Traits::Kind);
  }
  // Gives the handle away uncounted: the receiver now closes it.
  [[nodiscard]] Type release() {
    Type h = FHandle;
    if (!Traits::IsNone(h)) HandleCounts::Released(Traits::Kind);
    FHandle = Traits::None();
    return h;
  }

 private:
  Type FHandle = Traits::None();
};

namespace handle_traits {

template <class H, HandleKind K>
struct GdiObject {
  using Type = H;
  static constexpr HandleKind Kind = K;
  static bool IsNone(H h) { return h == nullptr; }
  static H None() { return nullptr; }
  static void Close(H h) { DeleteObject(h); }
};

struct MemoryDC {
  using Type = HDC;
  static constexpr HandleKind Kind = HandleKind::DC;
  static bool IsNone(HDC h) { return h == nullptr; }
  static HDC None() { return nullptr; }
  static void Close(HDC h) { DeleteDC(h); }
};

struct Kernel {
  using Type = HANDLE;
  static constexpr HandleKind Kind = HandleKind::Kernel;
  // CreateFileW fails with INVALID_HANDLE_VALUE, most other calls with null.
  static bool IsNone(HANDLE h) { return h == nullptr || h == INVALID_HANDLE_VALUE; }
  static HANDLE None() { return nullptr; }
  static void Close(HANDLE h) { CloseHandle(h); }
};

struct Key {
  using Type = HKEY;
  static constexpr HandleKind Kind = HandleKind::Key;
  static bool IsNone(HKEY h) { return h == nullptr; }
  static HKEY None() { return nullptr; }
  static void Close(HKEY h) { RegCloseKey(h); }
};

}  // namespace handle_traits

using UniqueDC = UniqueOwner<handle_traits::MemoryDC>;
using UniqueBitmap = UniqueOwner<handle_traits::GdiObject<HBITMAP, HandleKind::Bitmap>>;
using UniqueFont = UniqueOwner<handle_traits::GdiObject<HFONT, HandleKind::Font>>;
using UniqueBrush = UniqueOwner<handle_traits::GdiObject<HBRUSH, HandleKind::Brush>>;
using UniquePen = UniqueOwner<handle_traits::GdiObject<HPEN, HandleKind::Pen>>;
using UniqueRegion = UniqueOwner<handle_traits::GdiObject<HRGN, HandleKind::Region>>;
using UniqueHandle = UniqueOwner<handle_traits::Kernel>;
using UniqueHKey = UniqueOwner<handle_traits::Key>;

// Any GDI object; counted under the kind GetObjectType reports when it is taken.
class UniqueGdiObject {
 public:
  UniqueGdiObject() = default;
  explicit UniqueGdiObject(HGDIOBJ h) { reset(h); }
  UniqueGdiObject(const UniqueGdiObject&) = delete;
  UniqueGdiObject& operator=(const UniqueGdiObject&) = delete;
  UniqueGdiObject(UniqueGdiObject&& other) noexcept
      : FHandle(std::exchange(other.FHandle, nullptr)), FKind(other.FKind) {}
  UniqueGdiObject& operator=(UniqueGdiObject&& other) noexcept;
  ~UniqueGdiObject() { reset(); }

  HGDIOBJ get() const { return FHandle; }
  explicit operator bool() const { return FHandle != nullptr; }
  void reset(HGDIOBJ h = nullptr);
  [[nodiscard]] HGDIOBJ release();

 private:
  HGDIOBJ FHandle = nullptr;
  HandleKind FKind = HandleKind::Bitmap;
};

// A window's DC from GetDC, given back with ReleaseDC.
class UniqueWindowDC {
 public:
  UniqueWindowDC() = default;
  // GetDC(wnd); wnd null is the screen.
  explicit UniqueWindowDC(HWND wnd);
  UniqueWindowDC(const UniqueWindowDC&) = delete;
  UniqueWindowDC& operator=(const UniqueWindowDC&) = delete;
  UniqueWindowDC(UniqueWindowDC&& other) noexcept
      : FWnd(std::exchange(other.FWnd, nullptr)), FDC(std::exchange(other.FDC, nullptr)) {}
  UniqueWindowDC& operator=(UniqueWindowDC&& other) noexcept;
  ~UniqueWindowDC() { reset(); }

  HDC get() const { return FDC; }
  HWND Window() const { return FWnd; }
  explicit operator bool() const { return FDC != nullptr; }
  void reset();

 private:
  HWND FWnd = nullptr;
  HDC FDC = nullptr;
};

// Selects obj into dc for this scope. GDI refuses to delete an object that is
// still selected into a DC, so the previous object always goes back.
class ScopedSelectObject {
 public:
  ScopedSelectObject(HDC dc, HGDIOBJ obj) : FDC(dc), FOld(SelectObject(dc, obj)) {}
  ScopedSelectObject(const ScopedSelectObject&) = delete;
  ScopedSelectObject& operator=(const ScopedSelectObject&) = delete;
  ~ScopedSelectObject() {
    if (FOld != nullptr && FOld != HGDI_ERROR) SelectObject(FDC, FOld);
  }

 private:
  HDC FDC;
  HGDIOBJ FOld;
};
