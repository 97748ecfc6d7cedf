/*
 * Checks the handle owners against two witnesses: the live count kept per kind in HandleCounts,
 * and the system itself, asked whether the raw handle still works. Most checks read the count
 * first, create an owner, expect one more, let the owner go and expect the first figure again. The
 * table-driven test repeats this for several kinds; the others cover moving, releasing, a failed
 * open, a deliberate leak, selection into a DC and a window's DC. The counts are shared by the
 * whole program, so they are compared with a starting value, not with zero.
 */
#include "platform/Graphics.h"
#include "platform/Handles.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

struct KindCase {
  const char* name;
  HandleKind kind;
  // Makes one owner holding a fresh handle; answers a check that the handle is live.
  std::function<std::function<bool()>(std::shared_ptr<void>&)> make;
};

template <class Owner>
std::shared_ptr<void> Hold(Owner owner) {
  // The shared_ptr<void> forgets the owner's type but keeps the deleter made for it here, so
  // resetting it still runs the destructor of Owner. That lets one loop handle owners of unrelated
  // types.
  return std::make_shared<Owner>(std::move(owner));
}

const wchar_t kTestKey[] = L"Software\\BIOSUpdateTests\\Handles";

TEST(HandleOwners, EachKindIsCountedWhileHeldAndReallyReleased) {
  const KindCase cases[] = {
      {"bitmap", HandleKind::Bitmap,
       [](std::shared_ptr<void>& keep) {
         HBITMAP h = CreateBitmap(2, 2, 1, 32, nullptr);
         keep = Hold(UniqueBitmap(h));
         return [h] { return GetObjectType(h) == OBJ_BITMAP; };
       }},
      {"font", HandleKind::Font,
       [](std::shared_ptr<void>& keep) {
         LOGFONTW lf{};
         lf.lfHeight = -11;
         HFONT h = CreateFontIndirectW(&lf);
         keep = Hold(UniqueFont(h));
         return [h] { return GetObjectType(h) == OBJ_FONT; };
       }},
      {"brush", HandleKind::Brush,
       [](std::shared_ptr<void>& keep) {
         HBRUSH h = CreateSolidBrush(RGB(1, 2, 3));
         keep = Hold(UniqueBrush(h));
         return [h] { return GetObjectType(h) == OBJ_BRUSH; };
       }},
      {"pen", HandleKind::Pen,
       [](std::shared_ptr<void>& keep) {
         HPEN h = CreatePen(PS_SOLID, 1, RGB(1, 2, 3));
         keep = Hold(UniquePen(h));
         return [h] { return GetObjectType(h) == OBJ_PEN; };
       }},
      {"region", HandleKind::Region,
       [](std::shared_ptr<void>& keep) {
         HRGN h = CreateRectRgn(0, 0, 4, 4);
         keep = Hold(UniqueRegion(h));
         return [h] { return GetObjectType(h) == OBJ_REGION; };
       }},
      {"memory dc", HandleKind::DC,
       [](std::shared_ptr<void>& keep) {
         HDC h = CreateCompatibleDC(nullptr);
         keep = Hold(UniqueDC(h));
         return [h] { return GetObjectType(h) == OBJ_MEMDC; };
       }},
      {"gdi object as region", HandleKind::Region,
       [](std::shared_ptr<void>& keep) {
         HRGN h = CreateRectRgn(0, 0, 4, 4);
         // Here the owner is the general GDI one, yet the case expects the count under Region: the
         // kind has to follow from the object and not from the owner's type.
         keep = std::make_shared<UniqueGdiObject>(h);
         return [h] { return GetObjectType(h) == OBJ_REGION; };
       }},
      {"kernel", HandleKind::Kernel,
       [](std::shared_ptr<void>& keep) {
         HANDLE h = CreateEventW(nullptr, TRUE, FALSE, nullptr);
         keep = Hold(UniqueHandle(h));
         // The check keeps a copy of the raw handle value, not of the owner, so it can still ask
         // the system after the owner has gone.
         return [h] {
           DWORD flags;
           return GetHandleInformation(h, &flags) != FALSE;
         };
       }},
      {"registry key", HandleKind::Key,
       [](std::shared_ptr<void>& keep) {
         HKEY h = nullptr;
         RegCreateKeyExW(HKEY_CURRENT_USER, kTestKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr);
         keep = Hold(UniqueHKey(h));
         return [h] {
           DWORD values = 0;
           return RegQueryInfoKeyW(h, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr,
                                   nullptr, nullptr) == ERROR_SUCCESS;
         };
       }},
  };
  for (const KindCase& c : cases) {
    SCOPED_TRACE(c.name);
    // With 3 handles of the kind live beforehand, the loop expects 4 while the owner is held and 3
    // after the reset.
    const long before = HandleCounts::Live(c.kind);
    std::shared_ptr<void> owner;
    auto alive = c.make(owner);
    EXPECT_EQ(HandleCounts::Live(c.kind), before + 1);
    EXPECT_TRUE(alive());
    // This is the only reference to the owner, so the reset destroys it at once. The liveness
    // check follows directly because the system may reuse a freed handle value for a new object.
    owner.reset();
    EXPECT_EQ(HandleCounts::Live(c.kind), before);
    EXPECT_FALSE(alive());
  }
  // Closing a key handle leaves the key itself in the registry, so the key is removed separately,
  // once its owner has closed the handle.
  RegDeleteKeyW(HKEY_CURRENT_USER, kTestKey);
}

TEST(HandleOwners, MoveKeepsOneOwnerAndReleaseGivesTheHandleAway) {
  const long before = HandleCounts::Live(HandleKind::Brush);
  UniqueBrush a(CreateSolidBrush(RGB(9, 9, 9)));
  HBRUSH h = a.get();
  UniqueBrush b(std::move(a));
  EXPECT_FALSE(a);
  EXPECT_EQ(b.get(), h);
  EXPECT_EQ(HandleCounts::Live(HandleKind::Brush), before + 1);

  HBRUSH given = b.release();
  // The count follows what owners hold, not what exists in the system: release lowers it although
  // the brush lives on, and the test must delete the brush itself.
  EXPECT_EQ(HandleCounts::Live(HandleKind::Brush), before);
  EXPECT_EQ(GetObjectType(given), static_cast<DWORD>(OBJ_BRUSH));  // still alive: the receiver owns it
  DeleteObject(given);
}

TEST(HandleOwners, InvalidHandleValueIsNoHandle) {
  const long before = HandleCounts::Live(HandleKind::Kernel);
  // CreateFileW reports failure with INVALID_HANDLE_VALUE, not null, so a plain null test would
  // take it for a handle. OPEN_EXISTING makes the missing file an error instead of creating it.
  UniqueHandle h(CreateFileW(L"Z:\\no\\such\\file", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  EXPECT_FALSE(h);
  EXPECT_EQ(HandleCounts::Live(HandleKind::Kernel), before);
}

TEST(HandleOwners, ALeakedHandleIsDetected) {
  const auto before = HandleCounts::Snapshot();
  // A bitmap whose owner is never freed: exactly what a leak test must catch.
  auto* leaked = new TBitmap;
  leaked->SetSize(8, 8);
  // The exact text also demands that no other kind has changed, since each difference would be
  // listed.
  EXPECT_EQ(HandleCounts::Difference(before, HandleCounts::Snapshot()), L"Bitmap +1");
  delete leaked;
  EXPECT_EQ(HandleCounts::Difference(before, HandleCounts::Snapshot()), L"");
}

TEST(HandleOwners, ScopedSelectPutsThePreviousObjectBack) {
  UniqueDC dc(CreateCompatibleDC(nullptr));
  HGDIOBJ original = GetCurrentObject(dc.get(), OBJ_BRUSH);
  // Declared outside the inner block, so the selection ends before the brush is deleted; GDI
  // brushes must not be deleted while selected into a DC.
  UniqueBrush brush(CreateSolidBrush(RGB(1, 1, 1)));
  {
    ScopedSelectObject select(dc.get(), brush.get());
    EXPECT_EQ(GetCurrentObject(dc.get(), OBJ_BRUSH), brush.get());
  }
  EXPECT_EQ(GetCurrentObject(dc.get(), OBJ_BRUSH), original);
}

TEST(HandleOwners, WindowDCIsCountedAndReleased) {
  const long before = HandleCounts::Live(HandleKind::WindowDC);
  {
    // The argument is a window, not a DC: null stands for the whole screen, so the owner still
    // ends up holding a DC.
    UniqueWindowDC screen(nullptr);
    EXPECT_TRUE(screen);
    EXPECT_EQ(HandleCounts::Live(HandleKind::WindowDC), before + 1);
  }
  EXPECT_EQ(HandleCounts::Live(HandleKind::WindowDC), before);
}

}  // namespace
