#!/usr/bin/env python3
"""Packs the skin pictures for BIOSUpdate.exe's resources, decoded.

    python3 resource/skin_pictures.py OUTPUT PICTURE.png...

The tool's first screen shows every skin picture, and decoding them through
the picture library costs the start more than anything else (the system's
image codecs start up for it). The build therefore decodes them once: OUTPUT
holds, for each picture, its file's bytes and its pixels as the tool's
loader makes them (blue, green, red, alpha; straight alpha; a pixel of alpha
0 is black; alpha 255 for a picture without transparency). The tool takes
those pixels only for a file of exactly those bytes; any other file goes
through the library. A test holds the packed pixels to the library's own
decoding of the same files.

Only the forms the skin is drawn in are read: 8-bit RGB or RGBA, not
interlaced. Anything else stops the build.

Layout (little-endian 32-bit numbers): count, then per picture: file size,
width, height, the file's bytes, width * height * 4 pixel bytes.
"""
import struct
import sys
import zlib


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def decode(data, name):
    if data[:8] != b'\x89PNG\r\n\x1a\n':
        sys.exit(f'{name}: not a PNG file')
    pos, idat, header = 8, b'', None
    while pos < len(data):
        length, kind = struct.unpack('>I4s', data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b'IHDR':
            header = struct.unpack('>IIBBBBB', body)
        elif kind == b'IDAT':
            idat += body
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (2, 6) or interlace != 0:
        sys.exit(f'{name}: only 8-bit RGB or RGBA without interlace is packed')
    step = 4 if colour == 6 else 3
    raw = zlib.decompress(idat)
    stride = width * step
    rows, previous, pos = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[pos], bytearray(raw[pos + 1:pos + 1 + stride])
        pos += 1 + stride
        for i in range(stride):
            a = line[i - step] if i >= step else 0
            b = previous[i]
            c = previous[i - step] if i >= step else 0
            if kind == 1:
                line[i] = (line[i] + a) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + b) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 0xFF
            elif kind == 4:
                line[i] = (line[i] + paeth(a, b, c)) & 0xFF
            elif kind != 0:
                sys.exit(f'{name}: unknown row filter {kind}')
        rows.append(line)
        previous = line
    pixels = bytearray()
    for line in rows:
        for x in range(width):
            r, g, b = line[x * step:x * step + 3]
            alpha = line[x * step + 3] if step == 4 else 255
            pixels += bytes((b, g, r, alpha)) if alpha else bytes(4)
    return width, height, bytes(pixels)


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    out = bytearray(struct.pack('<I', len(sys.argv) - 2))
    for name in sys.argv[2:]:
        with open(name, 'rb') as f:
            data = f.read()
        width, height, pixels = decode(data, name)
        out += struct.pack('<III', len(data), width, height) + data + pixels
    with open(sys.argv[1], 'wb') as f:
        f.write(out)


if __name__ == '__main__':
    main()
