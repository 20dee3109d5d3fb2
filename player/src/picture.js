// The live view's picture on a canvas, one field unit per pixel with y up,
// and the overlays drawn over it.
//
// The order is the live view's: the grey links, then every node in id order
// (a live node's number in the colour of its radio state; a dead node's links
// erased in white, then a black disc), then the cloud. The grey links do not
// change, so they are drawn once into a layer that each picture starts from.

/// The live view's colours, indexed by radio state.
export const STATE_COLORS = [
  "#000000", "#ffff00", "#ffa500", "#800000", "#800080", "#008000", "#ff0000", "#808000", "#00ff00", "#808000",
];
export const LINK_GREY = "#555555";
const DEAD_RADIUS = 10;
/// The live view writes numbers in X's `fixed` font, a bitmap font whose
/// characters are cells of 6 x 13 pixels, 11 above the baseline and 2 below.
const CELL_WIDTH = 6, CELL_HEIGHT = 13, CELL_ASCENT = 11;
const FONT = '10px "DejaVu Sans Mono", "Liberation Mono", monospace';

/// The ten digits as bitmaps in each colour: drawn once with the browser's
/// font and cut to fully on or off pixels, so that numbers come out in their
/// exact colour, as X's bitmap font gives them.
class Digits {
  constructor(colors) {
    const mask = document.createElement("canvas");
    mask.width = 10 * CELL_WIDTH;
    mask.height = CELL_HEIGHT;
    const m = mask.getContext("2d", { willReadFrequently: true });
    m.font = FONT;
    m.textBaseline = "alphabetic";
    for (let d = 0; d < 10; d++) m.fillText(String(d), d * CELL_WIDTH, CELL_ASCENT);
    const pixels = m.getImageData(0, 0, mask.width, mask.height);
    for (let k = 3; k < pixels.data.length; k += 4) pixels.data[k] = pixels.data[k] >= 96 ? 255 : 0;
    m.putImageData(pixels, 0, 0);
    this.sheets = new Map();
    for (const c of new Set(colors)) {
      const sheet = document.createElement("canvas");
      sheet.width = mask.width;
      sheet.height = mask.height;
      const s = sheet.getContext("2d");
      s.fillStyle = c;
      s.fillRect(0, 0, sheet.width, sheet.height);
      s.globalCompositeOperation = "destination-in";
      s.drawImage(mask, 0, 0);
      this.sheets.set(c, sheet);
    }
  }

  /// Writes the number `text` in `color` with the bottom row of its cells on `row`.
  draw(ctx, text, color, column, row) {
    const sheet = this.sheets.get(color);
    const top = row - CELL_HEIGHT + 1;
    for (let k = 0; k < text.length; k++) {
      const d = text.charCodeAt(k) - 48;
      ctx.drawImage(sheet, d * CELL_WIDTH, 0, CELL_WIDTH, CELL_HEIGHT, column + k * CELL_WIDTH, top, CELL_WIDTH, CELL_HEIGHT);
    }
  }
}

export const OVERLAY_COLORS = {
  tree: "rgba(30, 90, 220, 0.45)",
  frame: "rgba(0, 150, 255, 0.55)",
  frameWhole: "rgba(0, 90, 255, 0.95)",
  alert: "#e0119d",
  path: "rgba(0, 200, 200, 0.9)",
  selection: "#1e90ff",
};

export class Picture {
  constructor(canvas, run) {
    this.canvas = canvas;
    this.run = run;
    canvas.width = run.width;
    canvas.height = run.height;
    this.ctx = canvas.getContext("2d", { alpha: false });
    this.linkLayer = this.drawLinkLayer();
    this.digits = new Digits(STATE_COLORS);
  }

  /// Pixel coordinates of a field point: truncated toward zero, row counted from the top.
  column(x) { return Number.isNaN(x) ? 0 : Math.trunc(x); }
  row(y) { return this.run.height - 1 - (Number.isNaN(y) ? 0 : Math.trunc(y)); }

  /// A line between the centres of two pixels, as X draws a thin line.
  segment(ctx, a, b) {
    const { x, y } = this.run;
    ctx.moveTo(this.column(x[a]) + 0.5, this.row(y[a]) + 0.5);
    ctx.lineTo(this.column(x[b]) + 0.5, this.row(y[b]) + 0.5);
  }

  drawLinkLayer() {
    const run = this.run;
    const layer = document.createElement("canvas");
    layer.width = run.width;
    layer.height = run.height;
    const ctx = layer.getContext("2d", { alpha: false });
    ctx.fillStyle = "#ffffff";
    ctx.fillRect(0, 0, run.width, run.height);
    ctx.strokeStyle = LINK_GREY;
    ctx.lineWidth = 1;
    ctx.beginPath();
    for (let k = 0; k < run.links.length; k += 2) this.segment(ctx, run.links[k], run.links[k + 1]);
    ctx.stroke();
    return layer;
  }

  /// The live view's picture of instant t, given the node states of that picture.
  draw(t, states, overlays) {
    const { ctx, run } = this;
    ctx.drawImage(this.linkLayer, 0, 0);
    ctx.lineWidth = 1;
    for (let v = 0; v < run.nbNodes; v++) {
      const cx = this.column(run.x[v]), cy = this.row(run.y[v]);
      if (run.isDead(v, t)) {
        ctx.strokeStyle = "#ffffff";
        ctx.beginPath();
        for (const w of run.neighbours(v)) this.segment(ctx, w, v);
        ctx.stroke();
        ctx.fillStyle = "#000000";
        ctx.beginPath();
        ctx.arc(cx, cy, DEAD_RADIUS, 0, 2 * Math.PI);
        ctx.fill();
      } else {
        this.digits.draw(ctx, String(v), STATE_COLORS[states.state[v]], cx, cy);
      }
    }
    if (run.cloudOn) this.drawCloud(t, overlays.translucentCloud);
    if (overlays.tree) this.drawTree(t, states);
    if (overlays.frames) this.drawFrames(t);
    if (overlays.alerts) this.drawAlerts(t);
    if (overlays.path) this.drawJourney(overlays.path, t);
    if (overlays.selected >= 0) this.drawSelection(overlays.selected);
  }

  drawCloud(t, translucent) {
    const { ctx, run } = this;
    const c = run.cloudCentre(t);
    ctx.fillStyle = translucent ? "rgba(255, 0, 0, 0.25)" : "#ff0000";
    ctx.beginPath();
    ctx.arc(this.column(c.x), this.row(c.y), Math.max(0, Math.trunc(run.cloudRange)), 0, 2 * Math.PI);
    ctx.fill();
  }

  /// Each live node's link to its next hop towards the sink.
  drawTree(t, states) {
    const { ctx, run } = this;
    ctx.strokeStyle = OVERLAY_COLORS.tree;
    ctx.lineWidth = 2;
    ctx.beginPath();
    for (let v = 0; v < run.nbNodes; v++) {
      const h = states.nextHop[v];
      if (h >= 0 && h !== v && h < run.nbNodes && !run.isDead(v, t)) this.segment(ctx, v, h);
    }
    ctx.stroke();
  }

  /// Frames on the air: a thin line to every neighbour, a thick arrow to
  /// those that receive the frame whole.
  drawFrames(t) {
    const { ctx, run } = this;
    const { node, frame } = run.trace;
    for (const j of run.framesOnAir(t)) {
      const i = run.frameEvents[j];
      const sender = node[i];
      ctx.strokeStyle = OVERLAY_COLORS.frame;
      ctx.lineWidth = 1;
      ctx.beginPath();
      for (const w of run.neighbours(sender)) this.segment(ctx, sender, w);
      ctx.stroke();
      for (const r of run.receiversOf(frame[i])) this.arrow(sender, r, OVERLAY_COLORS.frameWhole, 2);
    }
  }

  drawAlerts(t) {
    for (const hop of this.run.hopsInFlight(t)) this.arrow(hop.from, hop.to, OVERLAY_COLORS.alert, 3);
  }

  /// An alert's journey: the hops it has made by instant t, and the ones still to come, dashed.
  drawJourney(hop, t) {
    const { ctx } = this;
    for (const h of this.run.journey(hop)) {
      ctx.setLineDash(h.start < t ? [] : [6, 4]);
      this.arrow(h.from, h.to, OVERLAY_COLORS.path, 4);
    }
    ctx.setLineDash([]);
  }

  drawSelection(v) {
    const { ctx, run } = this;
    ctx.strokeStyle = OVERLAY_COLORS.selection;
    ctx.lineWidth = 2;
    ctx.beginPath();
    ctx.arc(this.column(run.x[v]) + CELL_WIDTH, this.row(run.y[v]) - CELL_ASCENT / 2, 12, 0, 2 * Math.PI);
    ctx.stroke();
  }

  arrow(a, b, color, width) {
    const { ctx, run } = this;
    if (a < 0 || b < 0 || a >= run.nbNodes || b >= run.nbNodes) return;
    const x0 = this.column(run.x[a]) + 0.5, y0 = this.row(run.y[a]) + 0.5;
    const x1 = this.column(run.x[b]) + 0.5, y1 = this.row(run.y[b]) + 0.5;
    const angle = Math.atan2(y1 - y0, x1 - x0);
    const head = 4 + 2 * width;
    ctx.strokeStyle = color;
    ctx.fillStyle = color;
    ctx.lineWidth = width;
    ctx.beginPath();
    ctx.moveTo(x0, y0);
    ctx.lineTo(x1, y1);
    ctx.stroke();
    ctx.beginPath();
    ctx.moveTo(x1, y1);
    ctx.lineTo(x1 - head * Math.cos(angle - 0.4), y1 - head * Math.sin(angle - 0.4));
    ctx.lineTo(x1 - head * Math.cos(angle + 0.4), y1 - head * Math.sin(angle + 0.4));
    ctx.closePath();
    ctx.fill();
  }

  /// The node nearest to a pixel of the canvas, if one is within `reach` pixels of its number.
  nodeAt(px, py, reach = 12) {
    const run = this.run;
    let best = -1, bestD = reach * reach;
    for (let v = 0; v < run.nbNodes; v++) {
      // A number is drawn up and to the right of its node's point.
      const dx = px - (this.column(run.x[v]) + CELL_WIDTH), dy = py - (this.row(run.y[v]) - CELL_ASCENT / 2);
      const d = dx * dx + dy * dy;
      if (d < bestD) { bestD = d; best = v; }
    }
    return best;
  }
}
