/*
 * Wraps GDI drawing tools, a canvas over a device context, a bitmap kept as a DIB section and a
 * holder for one graphic. Font, brush and pen make their GDI object on first use and drop it when
 * a property changes; their OnChange makes the canvas put the DC's own object back before the old
 * one is deleted. Canvas calls select the tools they need, draw, and report the change. The bitmap
 * builds each replacement image aside and then swaps it in, releasing the DC it shares with its
 * canvas first. Change events travel from bitmap canvas to bitmap to picture.
 */
#include "platform/Graphics.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <typeinfo>
#include <vector>

namespace {

const wchar_t kOutOfResources[] = L"Out of system resources";

// Asks the screen DC once and keeps the answer for the life of the process; 96 stands in when
// there is no DC or it reports nothing usable.
int ScreenPixelsPerInch() {
  static const int ppi = [] {
    UniqueWindowDC screen(nullptr);
    int v = screen ? GetDeviceCaps(screen.get(), LOGPIXELSY) : 0;
    return v > 0 ? v : 96;
  }();
  return ppi;
}

// Gives storage bits, not colour bits: pf15bit uses 15 of its 16. pfDevice counts as 32 because
// NewImage turns it into pf32bit. pfCustom gives 0.
int BitsPerPixel(TPixelFormat format) {
  switch (format) {
    case pf1bit: return 1;
    case pf4bit: return 4;
    case pf8bit: return 8;
    case pf15bit:
    case pf16bit: return 16;
    case pf24bit: return 24;
    case pfDevice:
    case pf32bit: return 32;
    case pfCustom: break;
  }
  return 0;
}

// The colour table a new palette bitmap starts with: black and white; the 16
// standard colours; or a 6x6x6 colour cube followed by 40 greys.
std::vector<RGBQUAD> DefaultPalette(int bpp) {
  std::vector<RGBQUAD> table;
  // RGBQUAD stores blue first, so the arguments are swapped here and the callers can think in red,
  // green, blue.
  auto add = [&](BYTE r, BYTE g, BYTE b) { table.push_back(RGBQUAD{b, g, r, 0}); };
  if (bpp == 1) {
    add(0, 0, 0);
    add(255, 255, 255);
  } else if (bpp == 4) {
    static const COLORREF vga[16] = {clBlack, clMaroon, clGreen, 0x008080, clNavy,  0x800080, 0x808000, clSilver,
                                     clGray,  clRed,    clLime,  clYellow, clBlue,  clFuchsia, clAqua, clWhite};
    for (COLORREF c : vga) add(GetRValue(c), GetGValue(c), GetBValue(c));
  } else if (bpp == 8) {
    // Six levels in steps of 51 reach exactly 255 (5 * 51). Blue runs fastest, so a cube colour
    // has index r * 36 + g * 6 + b: pure red is 5 * 36 = 180.
    for (int r = 0; r < 6; ++r)
      for (int g = 0; g < 6; ++g)
        for (int b = 0; b < 6; ++b) add(BYTE(r * 51), BYTE(g * 51), BYTE(b * 51));
    // The 216 cube colours plus these 40 greys fill the 256 entries. Adding 20 before dividing by
    // 39 rounds to nearest: i = 0 gives 0, i = 1 gives 275 / 39 = 7, and i = 39 gives 9965 / 39 =
    // 255.
    for (int i = 0; i < 40; ++i) {
      BYTE v = BYTE((i * 255 + 20) / 39);
      add(v, v, v);
    }
  }
  return table;
}

// GetDIBColorTable and SetDIBColorTable work on the bitmap selected into a DC.
std::vector<RGBQUAD> ColorTableOf(HDC dcWithBitmap, int bpp) {
  if (bpp > 8) return {};
  std::vector<RGBQUAD> table(std::size_t(1) << bpp);
  UINT n = GetDIBColorTable(dcWithBitmap, 0, static_cast<UINT>(table.size()), table.data());
  // Keeps just the entries GDI filled in. On failure that is 0, and SetColorTable then leaves its
  // bitmap's table alone.
  table.resize(n);
  return table;
}

// Selects the bitmap into a DC of its own for the call. GDI lets a bitmap be in one DC at a time,
// so callers pass a new image that has not yet been given to ContextDC.
void SetColorTable(HBITMAP bitmap, const std::vector<RGBQUAD>& table) {
  if (table.empty()) return;
  UniqueDC dc(CreateCompatibleDC(nullptr));
  ScopedSelectObject select(dc.get(), bitmap);
  SetDIBColorTable(dc.get(), 0, static_cast<UINT>(table.size()), table.data());
}

// Pixel formats a DIB section's header describes; pfCustom for masks we do not name.
TPixelFormat FormatOfDib(const DIBSECTION& ds) {
  const BITMAPINFOHEADER& h = ds.dsBmih;
  switch (h.biBitCount) {
    case 1: return pf1bit;
    case 4: return pf4bit;
    case 8: return pf8bit;
    case 16:
      // Without masks, a 16-bit DIB is 5-5-5 by definition; 5-6-5 can be told only from its
      // BI_BITFIELDS masks.
      if (h.biCompression == BI_RGB) return pf15bit;
      if (h.biCompression == BI_BITFIELDS) {
        if (ds.dsBitfields[0] == 0x7C00 && ds.dsBitfields[1] == 0x03E0 && ds.dsBitfields[2] == 0x001F) return pf15bit;
        if (ds.dsBitfields[0] == 0xF800 && ds.dsBitfields[1] == 0x07E0 && ds.dsBitfields[2] == 0x001F) return pf16bit;
      }
      return pfCustom;
    case 24: return h.biCompression == BI_RGB ? pf24bit : pfCustom;
    case 32:
      if (h.biCompression == BI_RGB) return pf32bit;
      if (h.biCompression == BI_BITFIELDS && ds.dsBitfields[0] == 0xFF0000 && ds.dsBitfields[1] == 0xFF00 &&
          ds.dsBitfields[2] == 0xFF)
        return pf32bit;
      return pfCustom;
    default: return pfCustom;
  }
}

}  // namespace

// ---------------------------------------------------------------------------
void TGraphicsObject::Changed() {
  if (FOnChange) FOnChange(this);
}

// ---------------------------------------------------------------------------
TFont::TFont() : FPixelsPerInch(ScreenPixelsPerInch()) {}

// The old HFONT is deleted only after OnChange has run, so a canvas that
// still has it selected can put its DC's own font back first (GDI does not
// delete an object that is selected into a DC).
void TFont::FontChanged(bool handleChanged) {
  // With handleChanged false the HFONT stays, but OnChange still runs. When it is true, FHandle is
  // already empty while OnChange runs, so a call to Handle() from there builds the new font.
  UniqueFont old;
  if (handleChanged) old = std::move(FHandle);
  Changed();
}

void TFont::SetName(const String& Value) {
  if (Value == FName) return;
  FName = Value;
  FontChanged(true);
}

void TFont::SetHeight(int Value) {
  if (Value == FHeight) return;
  FHeight = Value;
  FontChanged(true);
}

// A negative height means character height without internal leading, hence the sign change both
// ways. At 96 pixels per inch a height of -16 is size 12, and SetSize(9) stores -12. MulDiv rounds
// to the nearest whole number.
int TFont::Size() const { return -MulDiv(FHeight, 72, FPixelsPerInch); }

void TFont::SetSize(int Value) { SetHeight(-MulDiv(Value, FPixelsPerInch, 72)); }

void TFont::SetColor(TColor Value) {
  if (Value == FColor) return;
  FColor = Value;
  // Colour is not part of an HFONT, so the handle is kept. The notification is still needed: the
  // canvas deselects the font, and its next RequireFont sets the new text colour.
  FontChanged(false);
}

void TFont::SetStyle(TFontStyles Value) {
  if (Value == FStyle) return;
  FStyle = Value;
  FontChanged(true);
}

void TFont::SetCharset(TFontCharset Value) {
  if (Value == FCharset) return;
  FCharset = Value;
  FontChanged(true);
}

// Changes only the conversion between size and height. The height in pixels stays, so the HFONT
// remains valid, but Size() may answer differently afterwards. Zero and negative values are
// ignored, which keeps the divisor in Size() valid.
void TFont::SetPixelsPerInch(int Value) {
  if (Value <= 0) return;
  FPixelsPerInch = Value;
}

// Builds the font on first use and caches it until FontChanged(true) takes it away. The font keeps
// ownership, so the handle must not be deleted by the caller or held across a property change.
HFONT TFont::Handle() {
  if (!FHandle) {
    LOGFONTW lf{};
    lf.lfHeight = FHeight;
    lf.lfWeight = (FStyle & fsBold) ? FW_BOLD : FW_NORMAL;
    lf.lfItalic = (FStyle & fsItalic) ? TRUE : FALSE;
    lf.lfUnderline = (FStyle & fsUnderline) ? TRUE : FALSE;
    lf.lfStrikeOut = (FStyle & fsStrikeOut) ? TRUE : FALSE;
    lf.lfCharSet = FCharset;
    lf.lfOutPrecision = OUT_DEFAULT_PRECIS;
    lf.lfClipPrecision = CLIP_DEFAULT_PRECIS;
    lf.lfQuality = DEFAULT_QUALITY;
    lf.lfPitchAndFamily = DEFAULT_PITCH;
    // Copies at most 31 characters. The structure starts zeroed, so the last element stays the
    // terminator; a longer name is cut.
    FName.copy(lf.lfFaceName, LF_FACESIZE - 1);
    FHandle.reset(CreateFontIndirectW(&lf));
    if (!FHandle) throw EOutOfResources(kOutOfResources);
  }
  return FHandle.get();
}

void TFont::Assign(TPersistent* Source) {
  auto* src = dynamic_cast<TFont*>(Source);
  if (src == nullptr) {
    TPersistent::Assign(Source);
    return;
  }
  if (src == this) return;
  // A font made for another resolution keeps its point size.
  int height = FPixelsPerInch != src->FPixelsPerInch ? -MulDiv(src->Size(), FPixelsPerInch, 72) : src->FHeight;
  // Compared before the fields are overwritten, using the rescaled height. For example, a source
  // of height -16 at 96 pixels per inch is size 12; a font at 144 takes -24. A difference in
  // colour alone keeps the HFONT.
  bool handleChanged =
      FName != src->FName || FHeight != height || FStyle != src->FStyle || FCharset != src->FCharset;
  FName = src->FName;
  FHeight = height;
  FColor = src->FColor;
  FStyle = src->FStyle;
  FCharset = src->FCharset;
  FontChanged(handleChanged);
}

// ---------------------------------------------------------------------------
void TBrush::BrushChanged() {
  // The old brush lives in a local until the function returns, so it is deleted after OnChange has
  // let the canvas deselect it. Calling Changed first and then resetting FHandle would discard a
  // brush newly made by a handler.
  UniqueBrush old = std::move(FHandle);
  Changed();
}

void TBrush::SetColor(TColor Value) {
  if (Value == FColor) return;
  FColor = Value;
  BrushChanged();
}

void TBrush::SetStyle(TBrushStyle Value) {
  if (Value == FStyle) return;
  FStyle = Value;
  BrushChanged();
}

// Cached like the font's handle. ColorToRGB runs here, so an existing brush keeps the colour value
// it was made with until BrushChanged drops it.
HBRUSH TBrush::Handle() {
  if (!FHandle) {
    LOGBRUSH lb{};
    lb.lbStyle = FStyle == bsClear ? BS_HOLLOW : BS_SOLID;
    lb.lbColor = ColorToRGB(FColor);
    FHandle.reset(CreateBrushIndirect(&lb));
    if (!FHandle) throw EOutOfResources(kOutOfResources);
  }
  return FHandle.get();
}

void TBrush::Assign(TPersistent* Source) {
  auto* src = dynamic_cast<TBrush*>(Source);
  if (src == nullptr) {
    TPersistent::Assign(Source);
    return;
  }
  if (src == this) return;
  FColor = src->FColor;
  FStyle = src->FStyle;
  BrushChanged();
}

// ---------------------------------------------------------------------------
void TPen::PenChanged() {
  // Same order as for the brush: the old pen outlives the OnChange call so that it can be
  // deselected before it is deleted.
  UniquePen old = std::move(FHandle);
  Changed();
}

void TPen::SetColor(TColor Value) {
  if (Value == FColor) return;
  FColor = Value;
  PenChanged();
}

void TPen::SetWidth(int Value) {
  if (Value == FWidth) return;
  FWidth = Value;
  PenChanged();
}

void TPen::SetStyle(TPenStyle Value) {
  if (Value == FStyle) return;
  FStyle = Value;
  PenChanged();
}

HPEN TPen::Handle() {
  if (!FHandle) {
    // Any style other than psClear gives a solid pen. PS_NULL draws nothing, so Rectangle can fill
    // without an outline.
    FHandle.reset(CreatePen(FStyle == psClear ? PS_NULL : PS_SOLID, FWidth, ColorToRGB(FColor)));
    if (!FHandle) throw EOutOfResources(kOutOfResources);
  }
  return FHandle.get();
}

void TPen::Assign(TPersistent* Source) {
  auto* src = dynamic_cast<TPen*>(Source);
  if (src == nullptr) {
    TPersistent::Assign(Source);
    return;
  }
  if (src == this) return;
  FColor = src->FColor;
  FWidth = src->FWidth;
  FStyle = src->FStyle;
  PenChanged();
}

// ---------------------------------------------------------------------------
TCanvas::TCanvas()
    : FFont(std::make_unique<TFont>()), FBrush(std::make_unique<TBrush>()), FPen(std::make_unique<TPen>()) {
  // The canvas depends on these handlers to get a changed tool out of its DC. Giving one of these
  // objects another OnChange would leave the old GDI object selected while it is being deleted.
  FFont->SetOnChange([this](TObject*) { DeselectFont(); });
  FBrush->SetOnChange([this](TObject*) { DeselectBrush(); });
  FPen->SetOnChange([this](TObject*) { DeselectPen(); });
}

// Takes the tools out of the DC before the members that own them are destroyed. The DC itself is
// not deleted here, and it must still exist at this point if a tool is selected.
TCanvas::~TCanvas() { DeselectAll(); }

// Selects font, brush and pen before handing out the DC, so that direct GDI calls draw with the
// canvas's current tools.
HDC TCanvas::Handle() {
  RequireFont();
  RequireBrush();
  RequirePen();
  return FHandle;
}

void TCanvas::SetHandle(HDC Value) {
  if (Value == FHandle) return;
  // Must come before FHandle changes, since the saved objects belong to the old DC. The old DC is
  // dropped without being deleted; its owner does that.
  DeselectAll();
  FHandle = Value;
}

// CreateHandle is the hook through which a derived canvas supplies a DC on demand, by calling
// SetHandle. If there is still none afterwards, drawing is refused with an exception.
void TCanvas::RequireHandle() {
  if (FHandle == nullptr) CreateHandle();
  if (FHandle == nullptr) throw EInvalidOperation(L"Canvas does not allow drawing");
}

void TCanvas::RequireFont() {
  RequireHandle();
  // A saved old object doubles as the mark that the canvas's own tool is selected. DeselectFont
  // clears it, which makes the next call select the font and set the text colour again.
  if (FOldFont != nullptr) return;
  FOldFont = SelectObject(FHandle, FFont->Handle());
  SetTextColor(FHandle, ColorToRGB(FFont->Color()));
}

void TCanvas::RequireBrush() {
  RequireHandle();
  if (FOldBrush != nullptr) return;
  FOldBrush = SelectObject(FHandle, FBrush->Handle());
  // Text drawing takes its background from the DC's background colour and mode, not from the
  // selected brush, so both are set along with it. A bsClear brush thus gives text without a
  // background.
  SetBkColor(FHandle, ColorToRGB(FBrush->Color()));
  SetBkMode(FHandle, FBrush->Style() == bsClear ? TRANSPARENT : OPAQUE);
}

void TCanvas::RequirePen() {
  RequireHandle();
  if (FOldPen != nullptr) return;
  FOldPen = SelectObject(FHandle, FPen->Handle());
}

// Puts the DC's own font back and clears the mark. Does nothing when no font is selected, so it
// can be called repeatedly, also with no DC.
void TCanvas::DeselectFont() {
  if (FOldFont == nullptr) return;
  SelectObject(FHandle, FOldFont);
  FOldFont = nullptr;
}

void TCanvas::DeselectBrush() {
  if (FOldBrush == nullptr) return;
  SelectObject(FHandle, FOldBrush);
  FOldBrush = nullptr;
}

void TCanvas::DeselectPen() {
  if (FOldPen == nullptr) return;
  SelectObject(FHandle, FOldPen);
  FOldPen = nullptr;
}

void TCanvas::DeselectAll() {
  DeselectFont();
  DeselectBrush();
  DeselectPen();
}

void TCanvas::Changing() {
  if (FOnChanging) FOnChanging(this);
}

void TCanvas::Changed() {
  if (FOnChange) FOnChange(this);
}

TPoint TCanvas::PenPos() {
  RequireHandle();
  POINT p{};
  GetCurrentPositionEx(FHandle, &p);
  return p;
}

TRect TCanvas::ClipRect() {
  RequireHandle();
  RECT r{};
  GetClipBox(FHandle, &r);
  return r;
}

void TCanvas::FillRect(const TRect& Rect) {
  Changing();
  RequireBrush();
  // A clear brush paints nothing, but OnChanging and OnChange still fire around the skipped call.
  if (FBrush->Style() != bsClear) ::FillRect(FHandle, Rect.AsRECT(), FBrush->Handle());
  Changed();
}

void TCanvas::FrameRect(const TRect& Rect) {
  Changing();
  RequireBrush();
  ::FrameRect(FHandle, Rect.AsRECT(), FBrush->Handle());
  Changed();
}

void TCanvas::Rectangle(const TRect& Rect) {
  Changing();
  RequireBrush();
  RequirePen();
  ::Rectangle(FHandle, Rect.Left, Rect.Top, Rect.Right, Rect.Bottom);
  Changed();
}

void TCanvas::CopyRect(const TRect& Dest, TCanvas* Canvas, const TRect& SrcRect) {
  Changing();
  RequireHandle();
  // Asking for the source's handle also creates its DC if it has none yet, as with a bitmap's
  // canvas.
  HDC src = Canvas->Handle();
  // COLORONCOLOR drops rows and columns when shrinking: plain pixel colours,
  // no blending, and the same result on every system.
  int oldMode = SetStretchBltMode(FHandle, COLORONCOLOR);
  StretchBlt(FHandle, Dest.Left, Dest.Top, Dest.Width(), Dest.Height(), src, SrcRect.Left, SrcRect.Top,
             SrcRect.Width(), SrcRect.Height(), FCopyMode);
  // Puts the DC's earlier stretch mode back, because the DC may belong to someone else. Zero means
  // that setting the mode failed, so there is nothing to restore.
  if (oldMode != 0) SetStretchBltMode(FHandle, oldMode);
  Changed();
}

void TCanvas::Draw(int X, int Y, TGraphic* Graphic) {
  if (Graphic == nullptr || Graphic->Empty()) return;
  Changing();
  RequireHandle();
  // The rectangle has the graphic's own size, which lets TBitmap::Draw take its unscaled path.
  // StretchDraw passes the caller's rectangle instead.
  Graphic->Draw(this, Bounds(X, Y, Graphic->Width(), Graphic->Height()));
  Changed();
}

void TCanvas::StretchDraw(const TRect& Rect, TGraphic* Graphic) {
  if (Graphic == nullptr || Graphic->Empty()) return;
  Changing();
  RequireHandle();
  Graphic->Draw(this, Rect);
  Changed();
}

void TCanvas::TextOut(int X, int Y, const String& Text) {
  Changing();
  RequireFont();
  RequireBrush();
  ExtTextOutW(FHandle, X, Y, 0, nullptr, Text.c_str(), static_cast<UINT>(Text.size()), nullptr);
  Changed();
}

void TCanvas::TextRect(const TRect& Rect, int X, int Y, const String& Text) {
  Changing();
  RequireFont();
  RequireBrush();
  // ETO_OPAQUE fills the whole rectangle with the background colour, which RequireBrush set from
  // the brush. With a clear brush only the glyphs are drawn, still clipped to the rectangle.
  UINT options = ETO_CLIPPED | (FBrush->Style() != bsClear ? ETO_OPAQUE : 0);
  ExtTextOutW(FHandle, X, Y, options, Rect.AsRECT(), Text.c_str(), static_cast<UINT>(Text.size()), nullptr);
  Changed();
}

SIZE TCanvas::TextExtent(const String& Text) {
  // Measuring needs the font in the DC but changes no pixels, so neither change event fires.
  RequireFont();
  SIZE size{};
  GetTextExtentPoint32W(FHandle, Text.c_str(), static_cast<int>(Text.size()), &size);
  return size;
}

void TCanvas::MoveTo(int X, int Y) {
  // Moves the DC's current position, from which LineTo starts. Nothing is drawn, so no event
  // fires.
  RequireHandle();
  MoveToEx(FHandle, X, Y, nullptr);
}

void TCanvas::LineTo(int X, int Y) {
  Changing();
  RequirePen();
  ::LineTo(FHandle, X, Y);
  Changed();
}

TColor TCanvas::Pixels(int X, int Y) {
  RequireHandle();
  COLORREF c = GetPixel(FHandle, X, Y);
  // GDI answers CLR_INVALID for a point outside the clipping region; callers see clNone.
  return c == CLR_INVALID ? clNone : static_cast<TColor>(c);
}

void TCanvas::SetPixels(int X, int Y, TColor Value) {
  Changing();
  RequireHandle();
  SetPixel(FHandle, X, Y, ColorToRGB(Value));
  Changed();
}

// ---------------------------------------------------------------------------
void TGraphic::Changed() {
  if (FOnChange) FOnChange(this);
}

// ---------------------------------------------------------------------------
class TBitmap::TBitmapCanvas : public TCanvas {
 public:
  explicit TBitmapCanvas(TBitmap* bitmap) : FBitmap(bitmap) {}

 protected:
  // Runs when the canvas needs a DC and has none. TBitmap::FreeContext clears the canvas's handle
  // whenever the image is replaced, so the next drawing call comes back here and gets a DC for the
  // new image.
  void CreateHandle() override { SetHandle(FBitmap->ContextDC()); }

 private:
  // Borrowed: the bitmap owns this canvas.
  TBitmap* FBitmap;
};

TBitmap::TBitmap() = default;

// Clears the canvas's handle and takes the bitmap out of its DC while all the members still exist;
// a bitmap still selected into a DC would not be deleted.
TBitmap::~TBitmap() { FreeContext(); }

// Builds a zero-filled image aside and leaves this bitmap's fields alone, so a caller that has not
// yet called TakeImage keeps its old picture when this throws.
TBitmap::Image TBitmap::NewImage(int AWidth, int AHeight, TPixelFormat Format) {
  if (Format == pfCustom) throw EInvalidOperation(L"Invalid pixel format");
  Image image;
  image.Format = Format;
  // A bitmap without pixels still keeps the size it was given, so that setting
  // the width and then the height makes a bitmap of both.
  image.Width = std::max(AWidth, 0);
  image.Height = std::max(AHeight, 0);
  // No handle and no pixels are made for an empty size. The format is returned as given, so
  // pfDevice survives here and becomes pf32bit once there are pixels.
  if (AWidth <= 0 || AHeight <= 0) return image;
  if (Format == pfDevice) image.Format = Format = pf32bit;

  const int bpp = BitsPerPixel(Format);
  // DIB rows are padded to a multiple of 4 bytes. A width of 5 at 24 bits is 120 bits: (120 + 31)
  // / 32 = 4 units, so 16 bytes. The product is taken in 64 bits because width times bits can
  // exceed an int.
  const long long stride = ((static_cast<long long>(AWidth) * bpp + 31) / 32) * 4;
  if (stride * AHeight > INT_MAX) throw EOutOfResources(kOutOfResources);

  // Lays out a BITMAPINFO with room for the largest colour table. The masks of a 16-bit image go
  // where the colours would otherwise start.
  struct {
    BITMAPINFOHEADER header;
    RGBQUAD colors[256];
  } info{};
  info.header.biSize = sizeof(BITMAPINFOHEADER);
  info.header.biWidth = AWidth;
  info.header.biHeight = -AHeight;  // negative: rows stored top-down
  info.header.biPlanes = 1;
  info.header.biBitCount = static_cast<WORD>(bpp);
  info.header.biCompression = BI_RGB;
  // BI_RGB at 16 bits would mean 5-5-5, so 5-6-5 must be spelled out with masks.
  if (Format == pf16bit) {
    info.header.biCompression = BI_BITFIELDS;
    DWORD masks[3] = {0xF800, 0x07E0, 0x001F};
    std::memcpy(info.colors, masks, sizeof masks);
  }
  std::vector<RGBQUAD> palette = DefaultPalette(bpp);
  if (!palette.empty()) {
    info.header.biClrUsed = static_cast<DWORD>(palette.size());
    std::copy(palette.begin(), palette.end(), info.colors);
  }

  void* bits = nullptr;
  image.Handle.reset(CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, &bits, nullptr, 0));
  if (!image.Handle || bits == nullptr) throw EOutOfResources(kOutOfResources);
  image.Bits = static_cast<std::uint8_t*>(bits);
  image.Width = AWidth;
  image.Height = AHeight;
  image.Stride = static_cast<int>(stride);
  // Zero is black in the direct colour formats and index 0 in the palette ones. In pf32bit it also
  // leaves the fourth byte 0.
  std::memset(image.Bits, 0, static_cast<std::size_t>(stride) * AHeight);
  return image;
}

void TBitmap::TakeImage(Image&& image) {
  // Must come first: the assignment to FHandle deletes the old bitmap, which may still be selected
  // into FDC. Pointers from ScanLine die here too. Changed() is left to the caller.
  FreeContext();
  FHandle = std::move(image.Handle);
  FBits = image.Bits;
  FWidth = image.Width;
  FHeight = image.Height;
  FStride = image.Stride;
  FPixelFormat = image.Format;
}

void TBitmap::FreeContext() {
  // The order matters: the canvas puts back the DC's own tools while the DC exists, then the
  // bitmap is deselected, and last the DC is deleted.
  if (FCanvas) FCanvas->SetHandle(nullptr);
  if (FDC && FOldBitmap != nullptr) SelectObject(FDC.get(), FOldBitmap);
  FOldBitmap = nullptr;
  FDC.reset();
}

// One memory DC, made on first use, serves the canvas, Draw and colour table access, because the
// bitmap can be selected into only one at a time. Without a handle the DC is still returned, with
// its default bitmap in it.
HDC TBitmap::ContextDC() {
  if (!FDC) {
    FDC.reset(CreateCompatibleDC(nullptr));
    if (!FDC) throw EOutOfResources(kOutOfResources);
    if (FHandle) FOldBitmap = SelectObject(FDC.get(), FHandle.get());
  }
  return FDC.get();
}

TCanvas* TBitmap::Canvas() {
  if (!FCanvas) {
    FCanvas = std::make_unique<TBitmapCanvas>(this);
    // Drawing on the canvas counts as a change of the bitmap, which in turn notifies its own
    // listener.
    FCanvas->SetOnChange([this](TObject*) { Changed(); });
  }
  return FCanvas.get();
}

void TBitmap::SetSize(int AWidth, int AHeight) {
  AWidth = std::max(AWidth, 0);
  AHeight = std::max(AHeight, 0);
  if (AWidth == FWidth && AHeight == FHeight) return;
  Image image = NewImage(AWidth, AHeight, FPixelFormat);
  // Keeps the overlapping top-left part; any new area stays zero. Resizing from or to an empty
  // size copies nothing.
  if (image.Bits != nullptr && FBits != nullptr) {
    GdiFlush();
    const int bpp = BitsPerPixel(FPixelFormat);
    // Rounds up to whole bytes for formats below 8 bits: 10 shared pixels at 1 bit need (10 + 7) /
    // 8 = 2 bytes.
    const int rowBytes = (std::min(FWidth, AWidth) * bpp + 7) / 8;
    for (int y = 0, rows = std::min(FHeight, AHeight); y < rows; ++y)
      std::memcpy(image.Bits + static_cast<std::size_t>(y) * image.Stride,
                  FBits + static_cast<std::size_t>(y) * FStride, static_cast<std::size_t>(rowBytes));
    // The copied pixels are indexes, so they need the old colour table to keep their colours. It
    // is read through the old image's DC, hence before TakeImage. Above 8 bits the table is empty
    // and this has no effect.
    SetColorTable(image.Handle.get(), ColorTableOf(ContextDC(), bpp));
  }
  TakeImage(std::move(image));
  Changed();
}

void TBitmap::SetPixelFormat(TPixelFormat Value) {
  if (Value == FPixelFormat) return;
  if (Value == pfCustom) throw EInvalidOperation(L"Invalid pixel format");
  // With no pixels to convert, the wish is just remembered for the first SetSize that makes some.
  if (Empty()) {
    FPixelFormat = Value;
    Changed();
    return;
  }
  // A bitmap with pixels always names its real format; pfDevice means pf32bit.
  const TPixelFormat target = Value == pfDevice ? pf32bit : Value;
  if (target == FPixelFormat) return;

  Image image = NewImage(FWidth, FHeight, target);
  GdiFlush();
  // Both formats store blue, green, red in that order, so the bytes are copied directly, and the
  // added fourth byte is set to 255, fully opaque.
  if (FPixelFormat == pf24bit && target == pf32bit) {
    for (int y = 0; y < FHeight; ++y) {
      const std::uint8_t* s = FBits + static_cast<std::size_t>(y) * FStride;
      std::uint8_t* d = image.Bits + static_cast<std::size_t>(y) * image.Stride;
      for (int x = 0; x < FWidth; ++x, s += 3, d += 4) {
        d[0] = s[0];
        d[1] = s[1];
        d[2] = s[2];
        d[3] = 255;
      }
    }
  } else if (FPixelFormat == pf32bit && target == pf24bit) {
    for (int y = 0; y < FHeight; ++y) {
      const std::uint8_t* s = FBits + static_cast<std::size_t>(y) * FStride;
      std::uint8_t* d = image.Bits + static_cast<std::size_t>(y) * image.Stride;
      // The fourth byte of the source is skipped, so any alpha is lost without being blended in.
      for (int x = 0; x < FWidth; ++x, s += 4, d += 3) {
        d[0] = s[0];
        d[1] = s[1];
        d[2] = s[2];
      }
    }
  } else {
    // Other formats: GDI converts (palette formats take the nearest colour).
    UniqueDC dc(CreateCompatibleDC(nullptr));
    ScopedSelectObject select(dc.get(), image.Handle.get());
    BitBlt(dc.get(), 0, 0, FWidth, FHeight, ContextDC(), 0, 0, SRCCOPY);
    // The batch must be finished before the bytes are touched directly, or late drawing could undo
    // the alpha written below.
    GdiFlush();
    if (target == pf32bit) {
      // GDI leaves the fourth byte 0; a picture without alpha is opaque.
      for (int y = 0; y < FHeight; ++y) {
        std::uint8_t* d = image.Bits + static_cast<std::size_t>(y) * image.Stride;
        for (int x = 0; x < FWidth; ++x) d[x * 4 + 3] = 255;
      }
    }
  }
  TakeImage(std::move(image));
  Changed();
}

// Rows count from the top and lie FStride bytes apart, padding included. The pointer is good until
// the image is replaced, for example by SetSize or SetPixelFormat. Writing through it fires no
// OnChange.
void* TBitmap::ScanLine(int Row) {
  if (Row < 0 || Row >= FHeight || FBits == nullptr) throw EInvalidOperation(L"Scan line index out of range");
  // GDI may still hold drawing calls in its batch; the pixels must be final.
  GdiFlush();
  return FBits + static_cast<std::size_t>(Row) * FStride;
}

// Takes ownership of Value, which may be deleted at once when its pixels are copied instead, so
// callers should read the handle again from the bitmap. Passing the handle already held does
// nothing; null empties the bitmap but keeps its pixel format.
void TBitmap::SetHandle(HBITMAP Value) {
  if (Value == FHandle.get()) return;
  if (Value == nullptr) {
    TakeImage(Image{UniqueBitmap(), nullptr, 0, 0, 0, FPixelFormat});
    Changed();
    return;
  }
  // Owned from here on, so an exception further down, such as from NewImage, still frees the
  // bitmap.
  UniqueBitmap adopted(Value);
  DIBSECTION ds{};
  int n = GetObjectW(Value, sizeof ds, &ds);
  if (n == 0) {
    // Not a bitmap: nothing to own.
    (void)adopted.release();
    throw EInvalidOperation(L"Invalid bitmap handle");
  }
  // GetObject fills the whole DIBSECTION only for a DIB section; a device bitmap gives back just
  // the smaller BITMAP part and has no pixel address.
  const bool isDib = n == static_cast<int>(sizeof(DIBSECTION)) && ds.dsBm.bmBits != nullptr;
  const TPixelFormat format = isDib ? FormatOfDib(ds) : pfCustom;
  const int width = ds.dsBm.bmWidth;
  const int height = ds.dsBm.bmHeight;

  if (isDib && format != pfCustom) {
    // GetObject does not tell the row order reliably (Wine answers a positive
    // biHeight for top-down sections too), so GDI reads the picture back in
    // top-down order: when that equals the section's memory, the section is
    // taken as it is; otherwise (bottom-up rows) the read-back copy is kept.
    Image image = NewImage(width, height, format);
    struct {
      BITMAPINFOHEADER header;
      RGBQUAD colors[256];
    } info{};
    info.header.biSize = sizeof(BITMAPINFOHEADER);
    info.header.biWidth = width;
    info.header.biHeight = -height;
    info.header.biPlanes = 1;
    info.header.biBitCount = static_cast<WORD>(BitsPerPixel(format));
    info.header.biCompression = BI_RGB;
    if (format == pf16bit) {
      info.header.biCompression = BI_BITFIELDS;
      DWORD masks[3] = {0xF800, 0x07E0, 0x001F};
      std::memcpy(info.colors, masks, sizeof masks);
    }
    int lines;
    {
      UniqueDC dc(CreateCompatibleDC(nullptr));
      // The comparison below reads the section's memory directly, so pending drawing must have
      // reached it.
      GdiFlush();
      lines = GetDIBits(dc.get(), adopted.get(), 0, static_cast<UINT>(height), image.Bits,
                        reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS);
    }
    const std::size_t size = static_cast<std::size_t>(image.Stride) * height;
    // Equal bytes mean the rows are already top-down and padded as expected. The section is also
    // kept as it is when GDI did not return every row, since the read-back copy is then
    // incomplete.
    const bool inPlace = lines != height || (ds.dsBm.bmWidthBytes == image.Stride &&
                                             std::memcmp(image.Bits, ds.dsBm.bmBits, size) == 0);
    if (inPlace) {
      // Replaces the temporary image's handle, which frees its pixels; Bits and Stride must
      // therefore switch to the adopted section as well.
      image.Handle = std::move(adopted);
      image.Bits = static_cast<std::uint8_t*>(ds.dsBm.bmBits);
      image.Stride = ds.dsBm.bmWidthBytes;
    } else if (info.header.biBitCount <= 8) {
      // The colours come from GetDIBits, which filled the table after the header. A count of 0
      // means the full table, so 4 bits gives 16 entries.
      std::size_t colors = info.header.biClrUsed != 0 ? info.header.biClrUsed : std::size_t(1) << info.header.biBitCount;
      colors = std::min<std::size_t>(colors, 256);
      SetColorTable(image.Handle.get(), std::vector<RGBQUAD>(info.colors, info.colors + colors));
    }
    TakeImage(std::move(image));
  } else {
    // A device bitmap, or a DIB with masks we do not name: GDI draws it into a
    // pf32bit DIB section; it carries no alpha, so the picture is opaque.
    Image image = NewImage(width, height, pf32bit);
    {
      // The inner block ends the selections and deletes both DCs before TakeImage, so the new
      // bitmap is free to go into ContextDC later.
      UniqueDC src(CreateCompatibleDC(nullptr));
      UniqueDC dst(CreateCompatibleDC(nullptr));
      ScopedSelectObject selectSrc(src.get(), adopted.get());
      ScopedSelectObject selectDst(dst.get(), image.Handle.get());
      BitBlt(dst.get(), 0, 0, width, height, src.get(), 0, 0, SRCCOPY);
      GdiFlush();
    }
    for (int y = 0; y < height; ++y) {
      std::uint8_t* d = image.Bits + static_cast<std::size_t>(y) * image.Stride;
      for (int x = 0; x < width; ++x) d[x * 4 + 3] = 255;
    }
    TakeImage(std::move(image));
  }
  Changed();
}

HBITMAP TBitmap::ReleaseHandle() {
  // The bitmap must leave the DC before it is handed out, or the new owner could neither select
  // nor delete it. The caller now owns the handle; this object is left empty with its pixel format
  // kept.
  FreeContext();
  HBITMAP h = FHandle.release();
  FBits = nullptr;
  FWidth = FHeight = FStride = 0;
  Changed();
  return h;
}

void TBitmap::Assign(TPersistent* Source) {
  if (Source == nullptr) {
    TakeImage(Image{UniqueBitmap(), nullptr, 0, 0, 0, FPixelFormat});
    Changed();
    return;
  }
  if (auto* src = dynamic_cast<TBitmap*>(Source)) {
    if (src == this) return;
    Image image = NewImage(src->FWidth, src->FHeight, src->FPixelFormat);
    if (image.Bits != nullptr && src->FBits != nullptr) {
      GdiFlush();
      // Equal width and format give equal row padding, so the whole pixel block can be copied at
      // once, padding included.
      std::memcpy(image.Bits, src->FBits, static_cast<std::size_t>(src->FStride) * src->FHeight);
      SetColorTable(image.Handle.get(), ColorTableOf(src->ContextDC(), BitsPerPixel(src->FPixelFormat)));
    }
    TakeImage(std::move(image));
    Changed();
    return;
  }
  if (auto* picture = dynamic_cast<TPicture*>(Source)) {
    TGraphic* graphic = picture->Graphic();
    // A picture holding a bitmap, or nothing, is unwrapped and assigned in its place; an empty
    // picture thus clears this bitmap. Other kinds of graphic go to the base class.
    if (graphic == nullptr || dynamic_cast<TBitmap*>(graphic) != nullptr) {
      Assign(graphic);
      return;
    }
  }
  TPersistent::Assign(Source);
}

void TBitmap::Draw(TCanvas* ACanvas, const TRect& Rect) {
  if (Empty()) return;
  HDC src = ContextDC();
  HDC dst = ACanvas->Handle();
  // At the original size a plain BitBlt is enough. Otherwise the picture is stretched, with the
  // target's stretch mode restored afterwards. No change event is fired here; TCanvas::Draw and
  // StretchDraw do that around the call.
  if (Rect.Width() == FWidth && Rect.Height() == FHeight) {
    BitBlt(dst, Rect.Left, Rect.Top, FWidth, FHeight, src, 0, 0, ACanvas->CopyMode());
  } else {
    int oldMode = SetStretchBltMode(dst, COLORONCOLOR);
    StretchBlt(dst, Rect.Left, Rect.Top, Rect.Width(), Rect.Height(), src, 0, 0, FWidth, FHeight,
               ACanvas->CopyMode());
    if (oldMode != 0) SetStretchBltMode(dst, oldMode);
  }
}

void TBitmap::SaveToFile(const String& FileName) {
  const int bpp = BitsPerPixel(FPixelFormat);
  std::vector<RGBQUAD> palette = FBits != nullptr ? ColorTableOf(ContextDC(), bpp) : std::vector<RGBQUAD>();
  const DWORD masksSize = FPixelFormat == pf16bit ? 3 * sizeof(DWORD) : 0;
  // Also the offset of the pixels, so it must match what is written below: 14 + 40 = 54 bytes for
  // 24 bits, 54 + 12 = 66 for 5-6-5, and 54 + 1024 = 1078 with 256 colours.
  const DWORD headerSize = sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER) + masksSize +
                           static_cast<DWORD>(palette.size() * sizeof(RGBQUAD));
  const DWORD imageSize = static_cast<DWORD>(FStride) * static_cast<DWORD>(FHeight);
  BITMAPFILEHEADER file{};
  file.bfType = 0x4D42;  // "BM"
  file.bfSize = headerSize + imageSize;
  file.bfOffBits = headerSize;
  BITMAPINFOHEADER info{};
  info.biSize = sizeof info;
  info.biWidth = FWidth;
  // Negative for top-down rows, which lets the memory be written as it lies.
  info.biHeight = -FHeight;
  info.biPlanes = 1;
  info.biBitCount = static_cast<WORD>(bpp);
  info.biCompression = masksSize != 0 ? BI_BITFIELDS : BI_RGB;
  info.biSizeImage = imageSize;
  info.biClrUsed = static_cast<DWORD>(palette.size());

  // The colour table was read earlier, so a failure there leaves no half-written file. The parts
  // must follow in this order: file header, info header, masks or colours, pixels.
  TFileStream stream(FileName, fmCreate);
  stream.WriteBuffer(&file, sizeof file);
  stream.WriteBuffer(&info, sizeof info);
  if (masksSize != 0) {
    const DWORD masks[3] = {0xF800, 0x07E0, 0x001F};
    stream.WriteBuffer(masks, sizeof masks);
  }
  if (!palette.empty()) stream.WriteBuffer(palette.data(), static_cast<int>(palette.size() * sizeof(RGBQUAD)));
  if (FBits != nullptr) {
    GdiFlush();
    stream.WriteBuffer(FBits, static_cast<int>(imageSize));
  }
}

// ---------------------------------------------------------------------------
TPicture::TPicture() = default;

TPicture::~TPicture() = default;

// Needed after every replacement of FGraphic, since the handler sits on the graphic and not on the
// picture. It takes the place of any OnChange the graphic had.
void TPicture::Hook() {
  if (FGraphic) FGraphic->SetOnChange([this](TObject*) { Changed(); });
}

void TPicture::Changed() {
  if (FOnChange) FOnChange(this);
}

// Asking is not harmless: when the picture holds another kind of graphic, or none, that is
// replaced by an empty bitmap and OnChange fires. The returned bitmap stays owned by the picture.
TBitmap* TPicture::Bitmap() {
  if (dynamic_cast<TBitmap*>(FGraphic.get()) == nullptr) {
    FGraphic = std::make_unique<TBitmap>();
    Hook();
    Changed();
  }
  return static_cast<TBitmap*>(FGraphic.get());
}

// Copies Value's picture into the held bitmap. Null leaves an empty TBitmap in place, whereas
// SetGraphic(nullptr) leaves no graphic.
void TPicture::SetBitmap(TBitmap* Value) { Bitmap()->Assign(Value); }

void TPicture::SetGraphic(TGraphic* Value) {
  // Assigning the held graphic to itself changes nothing. Null is let through even when the
  // picture is already empty, so OnChange still fires then.
  if (Value == FGraphic.get() && Value != nullptr) return;
  std::unique_ptr<TGraphic> copy;
  if (Value != nullptr) {
    // NewEmpty supplies the object and Assign fills it, so the caller keeps Value. The copy is
    // finished before the old graphic goes, so a failed copy leaves the picture intact; it is
    // hooked only afterwards, so OnChange fires once.
    copy = Value->NewEmpty();
    copy->Assign(Value);
  }
  FGraphic = std::move(copy);
  Hook();
  Changed();
}

void TPicture::Assign(TPersistent* Source) {
  if (Source == nullptr) {
    SetGraphic(nullptr);
  } else if (auto* picture = dynamic_cast<TPicture*>(Source)) {
    if (picture != this) SetGraphic(picture->Graphic());
  } else if (auto* graphic = dynamic_cast<TGraphic*>(Source)) {
    SetGraphic(graphic);
  } else {
    TPersistent::Assign(Source);
  }
}

void TPicture::AssignTo(TPersistent* Dest) {
  // Requires exactly the same class, not just a related one; this is also what makes the
  // static_cast below valid. An empty picture or a different type goes to the base class.
  if (FGraphic && Dest != nullptr && typeid(*FGraphic) == typeid(*Dest)) {
    static_cast<TGraphic*>(Dest)->Assign(FGraphic.get());
    return;
  }
  TPersistent::AssignTo(Dest);
}
