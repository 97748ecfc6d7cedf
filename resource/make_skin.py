#!/usr/bin/env python3
"""Draws the skin pictures of the BIOS update tool.

    python3 resource/make_skin.py [output-folder]     (default: this folder)

writes background/BG.png, background/torvane.png and button/button_{n,d,o,un}.png.
Needs only Pillow (Debian: python3-pil); the same script always gives the
same pixels, so the committed PNGs can be made again at any time.

What the tool expects of them:
- BG.png is the window: its size is the window's size and every pixel of
  exact magenta (255, 0, 255) is cut away from the window. A region is all or
  nothing per pixel, so the outline is drawn without anti-aliasing against
  the magenta (a blended edge pixel would show as a pink fringe on the
  desktop); everything inside is smooth. Fixed places it leaves room for:
  logo at 3,8, title at 73,11, version at 445,15, text from 34,53, file box
  34,83 (305 x 21), Browse at 347,80, Yes at 244,348 and No at 365,348.
- The four button faces share one size: the button is as large as its
  normal face. They carry straight (not premultiplied) alpha with smooth
  translucent corners, blended by the tool over the background under them.
  Captions are drawn by the tool: light grey 0xD2D2D2 on the normal face,
  white bold on the mouse-over and pressed faces, dark grey 0x474747 on the
  unavailable face, so each face is toned for its caption.
- torvane.png is the maker's mark in the title band, with alpha.
"""
import os
import sys

from PIL import Image, ImageChops, ImageDraw, ImageFilter

SS = 4  # supersampling factor for everything drawn smooth
MAGENTA = (255, 0, 255)

BG_SIZE = (500, 390)
BG_RADIUS = 12
BAND_HEIGHT = 42      # title band: logo, title, version and per-cent
FOOTER_TOP = 334      # etched line above the Yes/No row (buttons at y 348)

BUTTON_SIZE = (100, 26)
BUTTON_RADIUS = 5

ACCENT = (64, 170, 224)       # the skin's one accent colour
ACCENT_DEEP = (28, 104, 168)


def lerp(a, b, t):
    return tuple(int(round(x + (y - x) * t)) for x, y in zip(a, b))


def vgradient(size, stops, mode="RGB"):
    """Vertical gradient through (position 0..1, colour) stops."""
    w, h = size
    col = Image.new(mode, (1, h))
    px = col.load()
    for y in range(h):
        t = y / max(1, h - 1)
        for (p0, c0), (p1, c1) in zip(stops, stops[1:]):
            if p0 <= t <= p1:
                px[0, y] = lerp(c0, c1, (t - p0) / max(1e-9, p1 - p0))
                break
    return col.resize((w, h), Image.NEAREST)


def hgradient(size, stops, mode="RGB"):
    w, h = size
    return vgradient((h, w), stops, mode).transpose(Image.TRANSPOSE)


def smooth_rounded(size, box, radius):
    """Anti-aliased coverage (mode L) of a rounded rectangle; box in pixels."""
    w, h = size
    big = Image.new("L", (w * SS, h * SS), 0)
    l, t, r, b = box
    ImageDraw.Draw(big).rounded_rectangle(
        (l * SS, t * SS, r * SS - 1, b * SS - 1), radius=radius * SS, fill=255)
    return big.resize((w, h), Image.BOX)


def hard_rounded(size, radius):
    """All-or-nothing coverage of a rounded rectangle filling the size:
    a pixel belongs when its centre lies inside the outline."""
    w, h = size
    mask = Image.new("L", size, 255)
    px = mask.load()
    for y in list(range(radius)) + list(range(h - radius, h)):
        cy = radius if y < radius else h - radius
        for x in list(range(radius)) + list(range(w - radius, w)):
            cx = radius if x < radius else w - radius
            if (x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2 > radius ** 2:
                px[x, y] = 0
    return mask


def paint(base, colour, mask, opacity=1.0):
    """Lays a colour over base (RGB or RGBA) through a coverage mask."""
    layer = Image.new(base.mode, base.size, colour if base.mode == "RGB" else colour + (255,))
    if opacity < 1.0:
        mask = mask.point(lambda v: int(round(v * opacity)))
    base.paste(layer, (0, 0), mask)


def paint_image(base, image, mask):
    base.paste(image, (0, 0), mask)


def ring(size, box, radius, width):
    """Coverage of a rounded outline of the given width, inside box."""
    outer = smooth_rounded(size, box, radius)
    l, t, r, b = box
    inner = smooth_rounded(size, (l + width, t + width, r - width, b - width),
                           max(0, radius - width))
    return ImageChops.subtract(outer, inner)


def top_lip(size, box, radius, depth):
    """The upper edge of a rounded shape, depth pixels thick: the shape
    minus itself moved down."""
    shape = smooth_rounded(size, box, radius)
    l, t, r, b = box
    lower = smooth_rounded(size, (l, t + depth, r, b + depth), radius)
    return ImageChops.subtract(shape, lower)


def soft_spot(size, centre, radii, strength):
    """A blurred elliptical light, as coverage."""
    w, h = size
    spot = Image.new("L", size, 0)
    cx, cy = centre
    rx, ry = radii
    ImageDraw.Draw(spot).ellipse((cx - rx, cy - ry, cx + rx, cy + ry), fill=int(255 * strength))
    return spot.filter(ImageFilter.GaussianBlur(max(rx, ry) / 2.5))


# ---------------------------------------------------------------- background

def draw_background():
    w, h = BG_SIZE
    size = BG_SIZE
    img = vgradient(size, [(0.0, (31, 35, 43)), (0.55, (25, 28, 34)), (1.0, (20, 22, 27))])

    # A faint cool light behind the upper left, where the eye starts reading.
    paint(img, (58, 96, 128), soft_spot(size, (120, 70), (210, 110), 0.22))

    # Title band with its own gradient, an accent line and a shadow under it.
    band = vgradient((w, BAND_HEIGHT), [(0.0, (50, 57, 69)), (1.0, (36, 41, 50))])
    img.paste(band, (0, 0))
    paint(img, (120, 190, 235), soft_spot(size, (40, 4), (120, 30), 0.18))
    accent = hgradient((w, 1), [(0.0, (36, 41, 50)), (0.12, ACCENT), (0.6, ACCENT_DEEP),
                                (1.0, (36, 41, 50))])
    img.paste(accent, (0, BAND_HEIGHT))
    img.paste(Image.new("RGB", (w, 1), (14, 16, 20)), (0, BAND_HEIGHT + 1))
    shade = vgradient((w, 6), [(0.0, (0, 0, 0)), (1.0, (0, 0, 0))])
    fade = vgradient((w, 6), [(0.0, (70,) * 3), (1.0, (0,) * 3)]).convert("L")
    img.paste(shade, (0, BAND_HEIGHT + 2), fade)

    # Footer: a touch darker, under an etched line (dark, then light).
    footer = vgradient((w, h - FOOTER_TOP), [(0.0, (23, 26, 31)), (1.0, (17, 19, 23))])
    img.paste(footer, (0, FOOTER_TOP))
    img.paste(Image.new("RGB", (w, 1), (13, 15, 18)), (0, FOOTER_TOP))
    etch = hgradient((w, 1), [(0.0, (23, 26, 31)), (0.2, (52, 58, 69)), (0.8, (52, 58, 69)),
                              (1.0, (23, 26, 31))])
    img.paste(etch, (0, FOOTER_TOP + 1))

    # Frame: a dark outer line that sets the window off any desktop, and a
    # soft light line inside it.
    full = (0, 0, w, h)
    paint(img, (9, 10, 13), ring(size, full, BG_RADIUS, 1))
    paint(img, (92, 102, 120), ring(size, (1, 1, w - 1, h - 1), BG_RADIUS - 1, 1), 0.55)
    # The band's upper edge catches more light.
    paint(img, (150, 170, 196), top_lip(size, (1, 1, w - 1, h - 1), BG_RADIUS - 1, 1), 0.35)

    # Cut: outside the outline is exact magenta, nothing in between.
    keep = hard_rounded(size, BG_RADIUS)
    out = Image.new("RGB", size, MAGENTA)
    out.paste(img, (0, 0), keep)
    return out


# ---------------------------------------------------------------- logo

def draw_logo():
    """The Torvane mark: a weather vane's arrow across the compass ring it
    turns on."""
    w, h = 64, 28
    W, H = w * SS, h * SS
    cy = H // 2
    cx, ring_r = 33 * SS, 10 * SS

    def pt(x, y):
        return (int(x * SS), int(cy + y * SS))

    shape = Image.new("L", (W, H), 0)
    d = ImageDraw.Draw(shape)
    d.ellipse((cx - ring_r, cy - ring_r, cx + ring_r, cy + ring_r), outline=255, width=2 * SS)
    # North and south points on the ring.
    for sign in (-1, 1):
        d.polygon([pt(33, sign * 13.5), pt(30.5, sign * 8.5), pt(35.5, sign * 8.5)], fill=255)
    # Shaft through the hub.
    d.rectangle((pt(9, -0.8)[0], pt(9, -0.8)[1], pt(53, 0.8)[0], pt(53, 0.8)[1]), fill=255)
    d.ellipse((cx - 3 * SS, cy - 3 * SS, cx + 3 * SS, cy + 3 * SS), fill=255)
    # Head.
    d.polygon([pt(63, 0), pt(50, -6.5), pt(53.5, 0), pt(50, 6.5)], fill=255)
    # Tail: two swept fins.
    for x0 in (1, 7):
        d.polygon([pt(x0, -7), pt(x0 + 4, -7), pt(x0 + 10, 0), pt(x0 + 4, 0)], fill=255)
        d.polygon([pt(x0, 7), pt(x0 + 4, 7), pt(x0 + 10, 0), pt(x0 + 4, 0)], fill=255)

    alpha = shape.resize((w, h), Image.BOX)
    colour = vgradient((w, h), [(0.0, (158, 220, 250)), (0.45, ACCENT), (1.0, ACCENT_DEEP)])
    logo = colour.convert("RGBA")
    logo.putalpha(alpha)
    # Straight alpha, and black where nothing is drawn.
    clear = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    return Image.composite(logo, clear, alpha.point(lambda v: 255 if v else 0))


# ---------------------------------------------------------------- buttons

def draw_button(kind):
    w, h = BUTTON_SIZE
    size = BUTTON_SIZE
    full = (0, 0, w, h)
    inner = (1, 1, w - 1, h - 1)
    r = BUTTON_RADIUS

    if kind == "n":      # normal: slate, light grey caption
        body = [(0.0, (70, 79, 94)), (0.5, (55, 62, 75)), (1.0, (44, 50, 61))]
        border, lip, lip_opacity = (16, 18, 22), (160, 172, 190), 0.35
    elif kind == "o":    # mouse over: lit with the accent, white caption
        body = [(0.0, (58, 124, 170)), (0.5, (42, 98, 140)), (1.0, (32, 78, 116))]
        border, lip, lip_opacity = (12, 30, 46), (170, 220, 250), 0.5
    elif kind == "d":    # pressed: sunk and darker, white caption moved 1,1
        body = [(0.0, (24, 58, 86)), (0.5, (32, 74, 108)), (1.0, (38, 86, 124))]
        border, lip, lip_opacity = (8, 20, 32), (0, 0, 0), 0.55
    else:                # unavailable: flat and quiet, dark grey caption
        body = [(0.0, (37, 40, 45)), (1.0, (33, 35, 40))]
        border, lip, lip_opacity = (22, 24, 28), (62, 66, 73), 0.35

    face = vgradient(size, body).convert("RGBA")
    # Inner edge: a light line along the top (or a shadow, when pressed).
    depth = 2 if kind == "d" else 1
    paint(face, lip, top_lip(size, inner, r - 1, depth), lip_opacity)
    if kind == "o":
        # A glow along the inside of the rim.
        paint(face, (110, 190, 240), ring(size, inner, r - 1, 1), 0.45)
    if kind == "d":
        paint(face, (0, 0, 0), ring(size, inner, r - 1, 1), 0.25)
    # Rim.
    paint(face, border, ring(size, full, r, 1), 0.9)

    coverage = smooth_rounded(size, full, r)
    face.putalpha(coverage)
    # Straight alpha; a pixel with no coverage carries no colour.
    clear = Image.new("RGBA", size, (0, 0, 0, 0))
    return Image.composite(face, clear, coverage.point(lambda v: 255 if v else 0))


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    os.makedirs(os.path.join(out, "background"), exist_ok=True)
    os.makedirs(os.path.join(out, "button"), exist_ok=True)
    draw_background().save(os.path.join(out, "background", "BG.png"), optimize=True)
    draw_logo().save(os.path.join(out, "background", "torvane.png"), optimize=True)
    for kind in ("n", "d", "o", "un"):
        draw_button(kind).save(os.path.join(out, "button", "button_%s.png" % kind), optimize=True)


if __name__ == "__main__":
    main()
