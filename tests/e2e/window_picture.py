#!/usr/bin/env python3
"""Checks that a screenshot of the game window shows a 640 x 480 picture, scaled up by a whole
factor and letterboxed.

usage: window_picture.py SHOT EXPECTED

The picture reaches the screen as RGB565, widened back to 8 bits a channel by the renderer, and
scaled with linear filtering. So each expected pixel is packed to RGB565 first, and only pixels
whose eight neighbours all have its colour are compared, where filtering blends equal values:
the first and the last screen pixel of each. A channel may be widened by repeating its top bits
or by rounding its fraction of full scale; nothing else passes. Prints the number of pixels that
differ and exits 1 when any does."""
import sys

from PIL import Image, ImageChops, ImageFilter


def widening_tables():
    """Two 768-entry tables from 8-bit channels to what RGB565 shows, one for each widening."""
    repeated, rounded = [], []
    for bits in (5, 6, 5):
        top = (1 << bits) - 1
        for value in range(256):
            packed = value >> (8 - bits)
            repeated.append((packed << (8 - bits)) | (packed >> (2 * bits - 8)))
            rounded.append((packed * 255 + top // 2) // top)
    return repeated, rounded


def count(mask):
    return sum(mask.histogram()[1:])


def lightest(image):
    """The largest of an RGB image's three channels, pixel by pixel."""
    red, green, blue = image.split()
    return ImageChops.lighter(ImageChops.lighter(red, green), blue)


def sample(shot, left, top, scale):
    """The 640 x 480 picture of every scale-th screen pixel from (left, top)."""
    bands = []
    for band in shot.split():
        data = band.tobytes()
        rows = (data[(top + y * scale) * shot.width:][left:left + 640 * scale:scale]
                for y in range(480))
        bands.append(Image.frombytes("L", (640, 480), b"".join(rows)))
    return Image.merge("RGB", bands)


def main():
    shot = Image.open(sys.argv[1]).convert("RGB")
    expected = Image.open(sys.argv[2]).convert("RGB")
    if expected.size != (640, 480):
        sys.exit(f"the expected picture is {expected.size}, not 640 x 480")
    width, height = shot.size
    scale = min(width // 640, height // 480)
    if scale < 1:
        sys.exit(f"the window is {width} x {height}, smaller than the picture")
    left, top = (width - 640 * scale) // 2, (height - 480 * scale) // 2

    # Pixels whose 3 x 3 neighbourhood is one colour, away from the picture's edge.
    spread = ImageChops.difference(expected.filter(ImageFilter.MaxFilter(3)),
                                   expected.filter(ImageFilter.MinFilter(3)))
    flat = Image.eval(lightest(spread), lambda v: 255 if v == 0 else 0)
    inner = Image.new("L", (640, 480), 0)
    inner.paste(255, (1, 1, 639, 479))
    flat = ImageChops.multiply(flat, inner)

    repeated, rounded = widening_tables()
    shown = [expected.point(repeated), expected.point(rounded)]
    differing = Image.new("L", (640, 480), 0)
    for offset in (0, scale - 1):
        picture = sample(shot, left + offset, top + offset, scale)
        # A channel passes when either widening gives it.
        closest = ImageChops.darker(ImageChops.difference(picture, shown[0]),
                                    ImageChops.difference(picture, shown[1]))
        differing = ImageChops.lighter(differing, lightest(closest))
    differing = ImageChops.multiply(Image.eval(differing, lambda v: 255 if v else 0), flat)
    wrong, compared = count(differing), count(flat)
    print(f"{wrong} of {compared} pixels differ")
    sys.exit(1 if wrong or not compared else 0)


main()
