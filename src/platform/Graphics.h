// Drawing objects of the component layer, over GDI.
//
// Class index:
//   TGraphicsObject   persistent drawing attribute with OnChange
//   TFont             Name, Height/Size, Color, Style, Charset; Handle() HFONT on demand
//   TBrush            Color, Style (bsSolid, bsClear); Handle() HBRUSH on demand
//   TPen              Color, Width, Style (psSolid, psClear); Handle() HPEN on demand
//   TCanvas           an HDC with its own Font, Brush and Pen, CopyMode, and drawing calls
//   TGraphic          abstract picture: Width, Height, Empty, Draw, OnChange
//   TBitmap           a top-down DIB section: PixelFormat, ScanLine, Canvas, Handle
//   TPicture          holds one graphic; Bitmap() accessor
#pragma once

#include "platform/Classes.h"
#include "platform/Handles.h"
#include "platform/Types.h"

#include <cstdint>
#include <memory>

// ---------------------------------------------------------------------------
class TGraphicsObject : public TPersistent {
 public:
  String ClassName() const override { return L"TGraphicsObject"; }
  const TNotifyEvent& OnChange() const { return FOnChange; }
  void SetOnChange(TNotifyEvent Value) { FOnChange = std::move(Value); }

 protected:
  // Fires OnChange with this object as Sender.
  virtual void Changed();

 private:
  TNotifyEvent FOnChange;
};

// ---------------------------------------------------------------------------
// A new font is "Tahoma", Height -11 (8 points at 96 pixels per inch),
// clWindowText, no style, DEFAULT_CHARSET.
// Height follows LOGFONT: negative = character height in pixels (without
// internal leading), positive = cell height. Size is in points:
// Size = -Height * 72 / PixelsPerInch, rounded.
class TFont : public TGraphicsObject {
 public:
  TFont();
  String ClassName() const override { return L"TFont"; }

  const String& Name() const { return FName; }
  void SetName(const String& Value);
  int Height() const { return FHeight; }
  void SetHeight(int Value);
  int Size() const;
  void SetSize(int Value);
  TColor Color() const { return FColor; }
  void SetColor(TColor Value);
  TFontStyles Style() const { return FStyle; }
  void SetStyle(TFontStyles Value);
  TFontCharset Charset() const { return FCharset; }
  void SetCharset(TFontCharset Value);
  // Pixels per logical inch used for Size: the screen's, read once.
  int PixelsPerInch() const { return FPixelsPerInch; }
  void SetPixelsPerInch(int Value);

  // Created on first use and kept until an attribute other than Color changes.
  HFONT Handle();

  // From a TFont: copies every attribute and fires OnChange once.
  void Assign(TPersistent* Source) override;

 private:
  void FontChanged(bool handleChanged);

  String FName = L"Tahoma";
  int FHeight = -11;
  TColor FColor = clWindowText;
  TFontStyles FStyle = 0;
  TFontCharset FCharset = DEFAULT_CHARSET;
  int FPixelsPerInch = 96;
  UniqueFont FHandle;
};

// ---------------------------------------------------------------------------
enum TBrushStyle { bsSolid, bsClear };

// A new brush is solid clWhite.
class TBrush : public TGraphicsObject {
 public:
  String ClassName() const override { return L"TBrush"; }

  TColor Color() const { return FColor; }
  void SetColor(TColor Value);
  TBrushStyle Style() const { return FStyle; }
  void SetStyle(TBrushStyle Value);
  HBRUSH Handle();

  void Assign(TPersistent* Source) override;

 private:
  void BrushChanged();

  TColor FColor = clWhite;
  TBrushStyle FStyle = bsSolid;
  UniqueBrush FHandle;
};

// ---------------------------------------------------------------------------
enum TPenStyle { psSolid, psClear };

// A new pen is solid clBlack, 1 pixel wide.
class TPen : public TGraphicsObject {
 public:
  String ClassName() const override { return L"TPen"; }

  TColor Color() const { return FColor; }
  void SetColor(TColor Value);
  int Width() const { return FWidth; }
  void SetWidth(int Value);
  TPenStyle Style() const { return FStyle; }
  void SetStyle(TPenStyle Value);
  HPEN Handle();

  void Assign(TPersistent* Source) override;

 private:
  void PenChanged();

  TColor FColor = clBlack;
  int FWidth = 1;
  TPenStyle FStyle = psSolid;
  UniquePen FHandle;
};

// ---------------------------------------------------------------------------
class TGraphic;

// A canvas draws on a DC it does not own. Handle() gives the DC with the
// canvas's font, brush and pen selected, the text colour of the font, and
// the background of the brush (bsClear draws text transparently), so direct
// GDI calls on Handle() use the canvas's settings. When the DC is taken away
// (SetHandle) the DC's own objects are put back first.
class TCanvas : public TPersistent {
 public:
  TCanvas();
  ~TCanvas() override;
  String ClassName() const override { return L"TCanvas"; }

  HDC Handle();
  void SetHandle(HDC Value);
  bool HandleAllocated() const { return FHandle != nullptr; }

  TFont* Font() { return FFont.get(); }
  void SetFont(TFont* Value) { FFont->Assign(Value); }
  TBrush* Brush() { return FBrush.get(); }
  void SetBrush(TBrush* Value) { FBrush->Assign(Value); }
  TPen* Pen() { return FPen.get(); }
  void SetPen(TPen* Value) { FPen->Assign(Value); }
  // The raster operation of CopyRect and Draw; SRCCOPY when new.
  DWORD CopyMode() const { return FCopyMode; }
  void SetCopyMode(DWORD Value) { FCopyMode = Value; }
  TPoint PenPos();
  void SetPenPos(TPoint Value) { MoveTo(Value.x, Value.y); }
  TRect ClipRect();

  // Fills with the brush (nothing for bsClear).
  void FillRect(const TRect& Rect);
  // A one-pixel frame in the brush's colour.
  void FrameRect(const TRect& Rect);
  // Outline with the pen, inside filled with the brush.
  void Rectangle(const TRect& Rect);
  // StretchBlt from Canvas's SrcRect onto Dest with CopyMode (the picture is
  // scaled when the sizes differ; the stretch mode is COLORONCOLOR).
  void CopyRect(const TRect& Dest, TCanvas* Canvas, const TRect& SrcRect);
  // The graphic at its own size with its top-left corner at (X, Y), with
  // CopyMode. A pf32bit bitmap gives its colour bytes; its alpha is not blended.
  void Draw(int X, int Y, TGraphic* Graphic);
  // The graphic scaled onto Rect (COLORONCOLOR: nearest pixels, no blending,
  // the same on every system; HALFTONE would average, differently per system).
  void StretchDraw(const TRect& Rect, TGraphic* Graphic);
  void TextOut(int X, int Y, const String& Text);
  // Text clipped to Rect, starting at (X, Y); the brush fills Rect unless bsClear.
  void TextRect(const TRect& Rect, int X, int Y, const String& Text);
  SIZE TextExtent(const String& Text);
  int TextWidth(const String& Text) { return TextExtent(Text).cx; }
  int TextHeight(const String& Text) { return TextExtent(Text).cy; }
  void MoveTo(int X, int Y);
  void LineTo(int X, int Y);
  // clNone outside the DC's surface.
  TColor Pixels(int X, int Y);
  void SetPixels(int X, int Y, TColor Value);

  // Fired around every drawing call made through the canvas (not around
  // direct GDI calls on Handle()).
  const TNotifyEvent& OnChanging() const { return FOnChanging; }
  void SetOnChanging(TNotifyEvent Value) { FOnChanging = std::move(Value); }
  const TNotifyEvent& OnChange() const { return FOnChange; }
  void SetOnChange(TNotifyEvent Value) { FOnChange = std::move(Value); }

 protected:
  // Called when Handle() is asked for and none is set; a canvas that makes its
  // own DC (a bitmap's) creates it here.
  virtual void CreateHandle() {}
  virtual void Changing();
  virtual void Changed();
  // Selects font, brush and pen into the DC if they are not selected yet;
  // raises EInvalidOperation "Canvas does not allow drawing" without a DC.
  void RequireHandle();
  void RequireFont();
  void RequireBrush();
  void RequirePen();

 private:
  void DeselectFont();
  void DeselectBrush();
  void DeselectPen();
  void DeselectAll();

  HDC FHandle = nullptr;
  std::unique_ptr<TFont> FFont;
  std::unique_ptr<TBrush> FBrush;
  std::unique_ptr<TPen> FPen;
  DWORD FCopyMode = SRCCOPY;
  // The DC's own objects, put back before ours change or the DC goes.
  HGDIOBJ FOldFont = nullptr;
  HGDIOBJ FOldBrush = nullptr;
  HGDIOBJ FOldPen = nullptr;
  TNotifyEvent FOnChanging;
  TNotifyEvent FOnChange;
};

// ---------------------------------------------------------------------------
class TGraphic : public TPersistent {
 public:
  String ClassName() const override { return L"TGraphic"; }

  virtual int Width() const = 0;
  virtual void SetWidth(int Value) = 0;
  virtual int Height() const = 0;
  virtual void SetHeight(int Value) = 0;
  virtual bool Empty() const = 0;
  const TNotifyEvent& OnChange() const { return FOnChange; }
  void SetOnChange(TNotifyEvent Value) { FOnChange = std::move(Value); }

  // Draws the picture onto Rect of ACanvas (scaled when the sizes differ).
  virtual void Draw(TCanvas* ACanvas, const TRect& Rect) = 0;
  // A new, empty graphic of the same class (TPicture copies through it).
  virtual std::unique_ptr<TGraphic> NewEmpty() const = 0;

 protected:
  virtual void Changed();

 private:
  TNotifyEvent FOnChange;
};

// ---------------------------------------------------------------------------
class TPicture;

// A DIB section with top-down rows: ScanLine(y) = bits + y * stride, stride =
// ((Width * bits per pixel + 31) / 32) * 4. pf24bit rows hold B,G,R; pf32bit
// rows hold B,G,R,A (straight alpha). A new bitmap is empty with PixelFormat
// pfDevice; pixels made for pfDevice are pf32bit. New pixels are zero bytes
// (black; alpha 0). Size changes keep the overlapping top-left part of the
// picture; format changes keep the picture: 24 -> 32 sets every alpha to 255
// (opaque), 32 -> 24 drops the alpha, other conversions go through GDI.
class TBitmap : public TGraphic {
 public:
  TBitmap();
  ~TBitmap() override;
  String ClassName() const override { return L"TBitmap"; }

  int Width() const override { return FWidth; }
  void SetWidth(int Value) override { SetSize(Value, FHeight); }
  int Height() const override { return FHeight; }
  void SetHeight(int Value) override { SetSize(FWidth, Value); }
  void SetSize(int AWidth, int AHeight);
  bool Empty() const override { return FWidth == 0 || FHeight == 0; }

  TPixelFormat PixelFormat() const { return FPixelFormat; }
  void SetPixelFormat(TPixelFormat Value);
  // Bytes per row (a multiple of 4); 0 when empty.
  int Stride() const { return FStride; }

  // Row Row of the pixels, top row 0. GDI drawing still queued is flushed
  // first. Raises EInvalidOperation "Scan line index out of range".
  void* ScanLine(int Row);

  // A canvas on a memory DC that holds this bitmap; the canvas object lives
  // as long as the bitmap (its DC is remade when the pixels are replaced).
  TCanvas* Canvas();

  // The DIB section (null when empty); the bitmap keeps owning it.
  HBITMAP Handle() const { return FHandle.get(); }
  // Takes ownership of a bitmap made elsewhere (a DIB section from a library,
  // or a device bitmap, converted to a pf32bit DIB section); null empties.
  void SetHandle(HBITMAP Value);
  // Gives the DIB section away (the caller deletes it); the bitmap is empty after.
  [[nodiscard]] HBITMAP ReleaseHandle();

  // From a TBitmap: a copy of its pixels, size and format; from a TPicture:
  // its bitmap (or empty); from null: empty. OnChange fires once.
  void Assign(TPersistent* Source) override;
  void Draw(TCanvas* ACanvas, const TRect& Rect) override;
  std::unique_ptr<TGraphic> NewEmpty() const override { return std::make_unique<TBitmap>(); }

  // Writes a .bmp file (for looking at test results).
  void SaveToFile(const String& FileName);

 private:
  class TBitmapCanvas;
  friend class TBitmapCanvas;

  // Makes a new DIB of this size and format (zeroed); empty for a 0 size.
  struct Image {
    UniqueBitmap Handle;
    std::uint8_t* Bits = nullptr;
    int Width = 0;
    int Height = 0;
    int Stride = 0;
    TPixelFormat Format = pfDevice;
  };
  static Image NewImage(int AWidth, int AHeight, TPixelFormat Format);
  // Swaps in a new image; the canvas DC lets go of the old one first.
  void TakeImage(Image&& image);
  void FreeContext();
  HDC ContextDC();

  UniqueBitmap FHandle;
  std::uint8_t* FBits = nullptr;
  int FWidth = 0;
  int FHeight = 0;
  int FStride = 0;
  TPixelFormat FPixelFormat = pfDevice;
  UniqueDC FDC;
  HGDIOBJ FOldBitmap = nullptr;
  std::unique_ptr<TCanvas> FCanvas;
};

// ---------------------------------------------------------------------------
class TPicture : public TPersistent {
 public:
  TPicture();
  ~TPicture() override;
  String ClassName() const override { return L"TPicture"; }

  // The held graphic as a bitmap; a picture that is empty or holds another
  // kind of graphic is given a new empty bitmap first (OnChange fires).
  TBitmap* Bitmap();
  // Copies Value into the picture's bitmap.
  void SetBitmap(TBitmap* Value);
  TGraphic* Graphic() const { return FGraphic.get(); }
  // Holds a copy of Value (a new graphic of its class); null empties.
  void SetGraphic(TGraphic* Value);
  int Width() const { return FGraphic ? FGraphic->Width() : 0; }
  int Height() const { return FGraphic ? FGraphic->Height() : 0; }

  const TNotifyEvent& OnChange() const { return FOnChange; }
  void SetOnChange(TNotifyEvent Value) { FOnChange = std::move(Value); }

  // From a TPicture or a TGraphic: a copy of its graphic; from null: empty.
  void Assign(TPersistent* Source) override;
  // Into a TGraphic of the held graphic's class (e.g. a TBitmap).
  void AssignTo(TPersistent* Dest) override;

 protected:
  virtual void Changed();

 private:
  void Hook();

  std::unique_ptr<TGraphic> FGraphic;
  TNotifyEvent FOnChange;
};
