// Drawing straight into a picture's pixels by the X server's own rules, as
// the live view's window is drawn: zero-width lines, filled arcs, and
// numbers in a bitmap font. Every pixel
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

/// A picture's pixels, drawn into directly; `image` is ready for putImageData.
/// Holds 4 bytes per pixel; each call costs the pixels it sets.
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

  /// A zero-width line from pixel (x0, y0) to pixel (x1, y1), both ends
  /// included, as X draws it: Bresenham's steps, ties going to the major
  /// axis alone (so a line and its reverse may differ by a few pixels).
  line(x0, y0, x1, y1, value) {
    const { width, height, pixels } = this;
    const dx = Math.abs(x1 - x0), dy = Math.abs(y1 - y0);
    // A line far outside (a position far off the field) is cut to the picture first.
    if (Math.max(dx, dy) > 4 * (width + height)) {
      const clipped = clip(x0, y0, x1, y1, width - 1, height - 1);
      if (!clipped) return;
      return this.line(...clipped, value);
    }
    const sx = x1 >= x0 ? 1 : -1, sy = y1 >= y0 ? 1 : -1;
    const xMajor = dx > dy;
    const major = xMajor ? dx : dy, minor = xMajor ? dy : dx;
    let error = -major, x = x0, y = y0;
    for (let i = 0; i <= major; i++) {
      if (x >= 0 && y >= 0 && x < width && y < height) pixels[y * width + x] = value;
      if (xMajor) x += sx; else y += sy;
      error += 2 * minor;
      if (error >= 0) {
        if (xMajor) y += sy; else x += sx;
        error -= 2 * major;
      }
    }
  }

  /// A disc of radius r centred on the corner (cx, cy) between pixels, as X
  /// fills the whole arc of the box (cx - r, cy - r, 2r, 2r); one too large
  /// for X's 16-bit coordinates is filled row by row, as the live view does.
  disc(cx, cy, r, value) {
    if (r <= 0) return;
    const span = (x, y, length) => {
      if (y < 0 || y >= this.height) return;
      const from = Math.max(x, 0), to = Math.min(x + length, this.width);
      if (from < to) this.pixels.fill(value, y * this.width + from, y * this.width + to);
    };
    if (cx - r >= -32768 && cx + r <= 32767 && cy - r >= -32768 && cy + r <= 32767) {
      filledCircle(cx - r, cy - r, 2 * r, span);
    } else {
      for (let y = Math.max(cy - r, 0); y <= Math.min(cy + r, this.height - 1); y++) {
        const dy = (y - cy) / r;
        const half = r * Math.sqrt(Math.max(0, 1 - dy * dy));
        const from = Math.ceil(Math.max(cx - half, 0)), to = Math.floor(Math.min(cx + half, this.width - 1));
        if (from <= to) span(from, y, to - from + 1);
      }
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

/// The rows of the circle inscribed in the square of corner (x, y) and side
/// w, as X fills it: the squared distance to the centre, times 8, stepped
/// row by row from the top in whole numbers. Calls span(x, y, length) for
/// each run of pixels inside.
function filledCircle(x, y, w, span) {
  let row = w >> 1;
  const oddHeight = w & 1, centreY = y + row;
  const evenWidth = 1 - (w & 1), centreX = x + (w >> 1) + (w & 1);
  let rowTerm = row * 8, columnTerm = 0, error = -1;
  if (evenWidth) {
    ++row;
    rowTerm += 4;
    columnTerm = -4;
    error = -row * 8;
  }
  let half = 0;
  while (row > 0) {
    error += rowTerm;
    while (error >= 0) {
      ++half;
      columnTerm -= 8;
      error += columnTerm;
    }
    --row;
    rowTerm -= 8;
    let length = 2 * half + evenWidth;
    if (error === columnTerm && length > 1) --length;
    if (length <= 0) continue;
    span(centreX - half, centreY - row, length);
    if (row + oddHeight !== 0 && (length > 1 || error !== columnTerm)) span(centreX - half, centreY + row + oddHeight, length);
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
