// Basic value types of the component layer.
//
// Class index:
//   String, AnsiString   the platform's wide and narrow strings
//   TColor               0x00BBGGRR, or a system colour (0x80000000 | COLOR_x); ColorToRGB
//   TPoint, TRect        layout-compatible with POINT and RECT; Point(), Rect(), Bounds()
//   TShiftState          ss* flag bits of a mouse or key event
//   TMouseButton, TAlignment, TTextLayout, TAlign, TModalResult (mr*)
//   TPixelFormat         pf* bitmap pixel formats
//   TFontStyle/TFontStyles, TFontCharset
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

using String = std::wstring;
using AnsiString = std::string;

// ---------------------------------------------------------------------------
// Colours: 0x00BBGGRR (red in the low byte), as COLORREF. Negative values name
// a system colour (0x80000000 | COLOR_x) and are resolved by ColorToRGB.
using TColor = std::int32_t;

inline constexpr TColor SystemColor(int index) {
  return static_cast<TColor>(0x80000000u | static_cast<std::uint32_t>(index));
}

inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clMaroon = 0x000080;
inline constexpr TColor clGreen = 0x008000;
inline constexpr TColor clNavy = 0x800000;
inline constexpr TColor clGray = 0x808080;
inline constexpr TColor clSilver = 0xC0C0C0;
inline constexpr TColor clRed = 0x0000FF;
inline constexpr TColor clLime = 0x00FF00;
inline constexpr TColor clYellow = 0x00FFFF;
inline constexpr TColor clBlue = 0xFF0000;
inline constexpr TColor clFuchsia = 0xFF00FF;
inline constexpr TColor clAqua = 0xFFFF00;
inline constexpr TColor clWhite = 0xFFFFFF;
inline constexpr TColor clNone = 0x1FFFFFFF;
inline constexpr TColor clDefault = 0x20000000;

inline constexpr TColor clBtnFace = SystemColor(COLOR_BTNFACE);
inline constexpr TColor clBtnText = SystemColor(COLOR_BTNTEXT);
inline constexpr TColor clWindow = SystemColor(COLOR_WINDOW);
inline constexpr TColor clWindowText = SystemColor(COLOR_WINDOWTEXT);
inline constexpr TColor clGrayText = SystemColor(COLOR_GRAYTEXT);
inline constexpr TColor clHighlight = SystemColor(COLOR_HIGHLIGHT);
inline constexpr TColor clHighlightText = SystemColor(COLOR_HIGHLIGHTTEXT);

// The COLORREF a colour stands for: system colours are looked up now (they
// follow the user's scheme); clNone and clDefault have no RGB and give black.
inline COLORREF ColorToRGB(TColor color) {
  if (color < 0) return GetSysColor(static_cast<int>(static_cast<std::uint32_t>(color) & 0xFF));
  if (color == clNone || color == clDefault) return RGB(0, 0, 0);
  return static_cast<COLORREF>(color) & 0x00FFFFFF;
}

// ---------------------------------------------------------------------------
// Points and rectangles, usable wherever Win32 takes POINT* or RECT*.
struct TPoint {
  LONG x = 0;
  LONG y = 0;

  constexpr TPoint() = default;
  constexpr TPoint(LONG ax, LONG ay) : x(ax), y(ay) {}
  constexpr TPoint(const POINT& p) : x(p.x), y(p.y) {}
  constexpr operator POINT() const { return POINT{x, y}; }
  POINT* AsPOINT() { return reinterpret_cast<POINT*>(this); }

  friend constexpr bool operator==(const TPoint&, const TPoint&) = default;
};

struct TRect {
  LONG Left = 0;
  LONG Top = 0;
  LONG Right = 0;
  LONG Bottom = 0;

  constexpr TRect() = default;
  constexpr TRect(LONG l, LONG t, LONG r, LONG b) : Left(l), Top(t), Right(r), Bottom(b) {}
  constexpr TRect(TPoint topLeft, TPoint bottomRight)
      : Left(topLeft.x), Top(topLeft.y), Right(bottomRight.x), Bottom(bottomRight.y) {}
  constexpr TRect(const RECT& r) : Left(r.left), Top(r.top), Right(r.right), Bottom(r.bottom) {}
  constexpr operator RECT() const { return RECT{Left, Top, Right, Bottom}; }
  RECT* AsRECT() { return reinterpret_cast<RECT*>(this); }
  const RECT* AsRECT() const { return reinterpret_cast<const RECT*>(this); }

  constexpr LONG Width() const { return Right - Left; }
  constexpr LONG Height() const { return Bottom - Top; }
  constexpr TPoint TopLeft() const { return TPoint(Left, Top); }
  constexpr TPoint BottomRight() const { return TPoint(Right, Bottom); }
  constexpr bool IsEmpty() const { return Right <= Left || Bottom <= Top; }
  // Right and Bottom are outside, as with RECT.
  constexpr bool Contains(TPoint p) const {
    return p.x >= Left && p.x < Right && p.y >= Top && p.y < Bottom;
  }
  constexpr void Offset(LONG dx, LONG dy) {
    Left += dx;
    Right += dx;
    Top += dy;
    Bottom += dy;
  }

  friend constexpr bool operator==(const TRect&, const TRect&) = default;
};

static_assert(sizeof(TPoint) == sizeof(POINT));
static_assert(sizeof(TRect) == sizeof(RECT));

inline constexpr TPoint Point(LONG x, LONG y) { return TPoint(x, y); }
inline constexpr TRect Rect(LONG l, LONG t, LONG r, LONG b) { return TRect(l, t, r, b); }
inline constexpr TRect Bounds(LONG l, LONG t, LONG w, LONG h) { return TRect(l, t, l + w, t + h); }

// ---------------------------------------------------------------------------
// Input and layout enums.
using TShiftState = unsigned;
inline constexpr TShiftState ssShift = 0x01;
inline constexpr TShiftState ssAlt = 0x02;
inline constexpr TShiftState ssCtrl = 0x04;
inline constexpr TShiftState ssLeft = 0x08;
inline constexpr TShiftState ssRight = 0x10;
inline constexpr TShiftState ssMiddle = 0x20;
inline constexpr TShiftState ssDouble = 0x40;

enum TMouseButton { mbLeft, mbRight, mbMiddle };
enum TAlignment { taLeftJustify, taRightJustify, taCenter };
enum TTextLayout { tlTop, tlCenter, tlBottom };
enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };

// A form's modal result; the named values are the dialog command identifiers.
using TModalResult = int;
inline constexpr TModalResult mrNone = 0;
inline constexpr TModalResult mrOk = IDOK;
inline constexpr TModalResult mrCancel = IDCANCEL;
inline constexpr TModalResult mrAbort = IDABORT;
inline constexpr TModalResult mrRetry = IDRETRY;
inline constexpr TModalResult mrIgnore = IDIGNORE;
inline constexpr TModalResult mrYes = IDYES;
inline constexpr TModalResult mrNo = IDNO;

// ---------------------------------------------------------------------------
// Graphics enums.
enum TPixelFormat { pfDevice, pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit, pfCustom };

enum TFontStyle : unsigned { fsBold = 0x1, fsItalic = 0x2, fsUnderline = 0x4, fsStrikeOut = 0x8 };
using TFontStyles = unsigned;
using TFontCharset = BYTE;
