// Drawing straight into a picture's pixels, as X draws into the live view's
// window: thin lines without antialiasing, filled discs whose pixels are
// those with their centre inside, and numbers in a bitmap font. Every pixel
// is then exactly one of the picture's colours, and a picture of thousands of
// nodes costs a few milliseconds.

/// The live view writes numbers in X's `fixed` font, a bitmap font whose
/// characters are cells of 6 x 13 pixels, 11 above the baseline and 2 below.
export const CELL_WIDTH = 6, CELL_HEIGHT = 13, CELL_ASCENT = 11;
const FONT = '10px "DejaVu Sans Mono", "Liberation Mono", monospace';

/// A colour "#rrggbb" as the 32-bit value of an opaque pixel of ImageData
/// (bytes r, g, b, a in memory; little-endian, as every browser's machine is).
export function pixelValue(color) {
  const v = parseInt(color.slice(1), 16);
  return (0xff000000 | ((v & 0xff) << 16) | (v & 0xff00) | (v >> 16)) >>> 0;
}

/// The pixels of each digit in its cell, as offsets: drawn once with the
/// browser's monospace font and cut to fully on or off pixels.
function digitPixels() {
  const mask = document.createElement("canvas");
  mask.width = 10 * CELL_WIDTH;
  mask.height = CELL_HEIGHT;
  const m = mask.getContext("2d", { willReadFrequently: true });
  m.font = FONT;
  m.textBaseline = "alphabetic";
  for (let d = 0; d < 10; d++) m.fillText(String(d), d * CELL_WIDTH, CELL_ASCENT);
  const alpha = m.getImageData(0, 0, mask.width, mask.height).data;
  return Array.from({ length: 10 }, (_, d) => {
    const on = [];
    for (let y = 0; y < CELL_HEIGHT; y++) {
      for (let x = 0; x < CELL_WIDTH; x++) if (alpha[(y * mask.width + d * CELL_WIDTH + x) * 4 + 3] >= 96) on.push(x, y);
    }
    return Int8Array.from(on);
  });
}

export class Raster {
  constructor(width, height) {
    this.width = width;
    this.height = height;
    this.image = new ImageData(width, height);
    this.pixels = new Uint32Array(this.image.data.buffer);
    this.digits = digitPixels();
  }

  fill(value) { this.pixels.fill(value); }
  copyFrom(pixels) { this.pixels.set(pixels); }

  /// A thin line from pixel (x0, y0) to pixel (x1, y1), both ends included.
  line(x0, y0, x1, y1, value) {
    const { width, height, pixels } = this;
    if (Math.min(x0, x1) < 0 || Math.max(x0, x1) >= width || Math.min(y0, y1) < 0 || Math.max(y0, y1) >= height) {
      const clipped = clip(x0, y0, x1, y1, width - 1, height - 1);
      if (!clipped) return;
      [x0, y0, x1, y1] = clipped;
    }
    const dx = Math.abs(x1 - x0), dy = -Math.abs(y1 - y0);
    const sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    let err = dx + dy;
    for (;;) {
      pixels[y0 * width + x0] = value;
      if (x0 === x1 && y0 === y1) return;
      const e2 = 2 * err;
      if (e2 >= dy) { err += dy; x0 += sx; }
      if (e2 <= dx) { err += dx; y0 += sy; }
    }
  }

  /// A disc of radius r centred on the corner (cx, cy) between pixels: every
  /// pixel whose centre lies inside, as X fills the arc of box (cx - r, cy - r, 2r, 2r).
  disc(cx, cy, r, value) {
    const { width, height, pixels } = this;
    for (let y = Math.max(0, cy - r); y < Math.min(height, cy + r); y++) {
      const dy = y + 0.5 - cy;
      const half = Math.sqrt(r * r - dy * dy);
      const from = Math.max(0, Math.ceil(cx - half - 0.5)), to = Math.min(width - 1, Math.floor(cx + half - 0.5));
      if (from <= to) pixels.fill(value, y * width + from, y * width + to + 1);
    }
  }

  /// The number `text` with the bottom row of its cells on `row`, from `column` rightwards.
  number(text, column, row, value) {
    const { width, height, pixels } = this;
    const top = row - CELL_HEIGHT + 1;
    for (let k = 0; k < text.length; k++) {
      const on = this.digits[text.charCodeAt(k) - 48];
      const left = column + k * CELL_WIDTH;
      for (let j = 0; j < on.length; j += 2) {
        const x = left + on[j], y = top + on[j + 1];
        if (x >= 0 && x < width && y >= 0 && y < height) pixels[y * width + x] = value;
      }
    }
  }
}

/// The part of a line inside [0, xmax] x [0, ymax], in whole pixels, or null (Liang-Barsky).
function clip(x0, y0, x1, y1, xmax, ymax) {
  let t0 = 0, t1 = 1;
  const dx = x1 - x0, dy = y1 - y0;
  for (const [p, q] of [[-dx, x0], [dx, xmax - x0], [-dy, y0], [dy, ymax - y0]]) {
    if (p === 0) { if (q < 0) return null; continue; }
    const r = q / p;
    if (p < 0) { if (r > t1) return null; t0 = Math.max(t0, r); } else { if (r < t0) return null; t1 = Math.min(t1, r); }
  }
  const at = (t) => [Math.round(x0 + t * dx), Math.round(y0 + t * dy)];
  const [a, b] = at(t0), [c, d] = at(t1);
  const inside = (x, y) => x >= 0 && x <= xmax && y >= 0 && y <= ymax;
  return inside(a, b) && inside(c, d) ? [a, b, c, d] : null;
}
