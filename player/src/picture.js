// The live view's picture on a canvas, one field unit per pixel with y up,
// and the overlays drawn over it.
//
// The order is the live view's: the grey links, then every node in id order
// (a live node's number in the colour of its radio state; a dead node's links
// erased in white, then a black disc), then the cloud. The grey links do not
// change, so they are drawn once into pixels that each picture starts from.

import { BACKGROUND, CLOUD, DEAD_NODE, ERASED_LINK, LINK, STATE_COLORS } from "quorvel:palette";
import { CELL_ASCENT, CELL_WIDTH, Raster, pixelValue } from "./raster.js";

const DEAD_RADIUS = 10;
const [BACKGROUND_PIXEL, ERASED_LINK_PIXEL, DEAD_NODE_PIXEL, CLOUD_PIXEL] =
  [BACKGROUND, ERASED_LINK, DEAD_NODE, CLOUD].map(pixelValue);
/// Pixel coordinates are held within this, far off the picture, as the live view holds them.
const PIXEL_LIMIT = 2 ** 30;
export const OVERLAY_COLORS = {
  tree: "rgba(30, 90, 220, 0.45)",
  frame: "rgba(0, 150, 255, 0.55)",
  frameWhole: "rgba(0, 90, 255, 0.95)",
  alert: "#e0119d",
  path: "rgba(0, 200, 200, 0.9)",
  selection: "#1e90ff",
};

/// The picture of one run on its canvas: `draw` gives the live view's picture
/// of an instant, exact to the pixel, and the overlays asked for. Holds the
/// picture's pixels twice (the links alone, and the picture being drawn);
/// a picture costs a copy of those pixels plus a few per node.
export class Picture {
  constructor(canvas, run) {
    this.canvas = canvas;
    this.run = run;
    canvas.width = run.width;
    canvas.height = run.height;
    this.ctx = canvas.getContext("2d", { alpha: false });
    this.columns = Int32Array.from(run.x, (x) => this.column(x));
    this.rows = Int32Array.from(run.y, (y) => this.row(y));
    this.labels = Array.from({ length: run.nbNodes }, (_, v) => String(v));
    this.stateValues = STATE_COLORS.map(pixelValue);
    this.raster = new Raster(run.width, run.height);
    this.raster.fill(BACKGROUND_PIXEL);
    const grey = pixelValue(LINK);
    for (let k = 0; k < run.links.length; k += 2) {
      const a = run.links[k], b = run.links[k + 1];
      // Every link is drawn from each end, as the live view draws it.
      this.raster.line(this.columns[a], this.rows[a], this.columns[b], this.rows[b], grey);
      this.raster.line(this.columns[b], this.rows[b], this.columns[a], this.rows[a], grey);
    }
    this.links = this.raster.pixels.slice();
  }

  /// Pixel coordinates of a field point: truncated toward zero, row counted from the top.
  column(x) { return Number.isNaN(x) ? 0 : Math.trunc(Math.max(-PIXEL_LIMIT, Math.min(PIXEL_LIMIT, x))); }
  row(y) { return this.run.height - 1 - this.column(y); }

  /// A line between the centres of two nodes' pixels, for the overlays.
  segment(ctx, a, b) {
    ctx.moveTo(this.columns[a] + 0.5, this.rows[a] + 0.5);
    ctx.lineTo(this.columns[b] + 0.5, this.rows[b] + 0.5);
  }

  /// The live view's picture of instant t, given the node states of that picture, and the overlays asked for.
  draw(t, states, overlays) {
    const { ctx, run, raster, columns, rows } = this;
    raster.copyFrom(this.links);
    for (let v = 0; v < run.nbNodes; v++) {
      if (run.isDead(v, t)) {
        for (const w of run.neighbours(v)) raster.line(columns[w], rows[w], columns[v], rows[v], ERASED_LINK_PIXEL);
        raster.disc(columns[v], rows[v], DEAD_RADIUS, DEAD_NODE_PIXEL);
      } else {
        raster.number(this.labels[v], columns[v], rows[v], this.stateValues[states.state[v]]);
      }
    }
    const cloud = run.cloudCentre(t);
    const radius = Math.max(0, this.column(run.cloudRange));
    if (run.cloudOn && !overlays.translucentCloud) raster.disc(this.column(cloud.x), this.row(cloud.y), radius, CLOUD_PIXEL);
    ctx.putImageData(raster.image, 0, 0);
    if (run.cloudOn && overlays.translucentCloud) {
      ctx.fillStyle = "rgba(255, 0, 0, 0.25)";
      ctx.beginPath();
      ctx.arc(this.column(cloud.x), this.row(cloud.y), radius, 0, 2 * Math.PI);
      ctx.fill();
    }
    if (overlays.tree) this.drawTree(t, states);
    if (overlays.frames) this.drawFrames(t);
    if (overlays.alerts) this.drawAlerts(t);
    if (overlays.path) this.drawJourney(overlays.path, t);
    if (overlays.selected >= 0) this.drawSelection(overlays.selected);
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
    const { ctx } = this;
    ctx.strokeStyle = OVERLAY_COLORS.selection;
    ctx.lineWidth = 2;
    ctx.beginPath();
    ctx.arc(this.columns[v] + CELL_WIDTH, this.rows[v] - CELL_ASCENT / 2, 12, 0, 2 * Math.PI);
    ctx.stroke();
  }

  arrow(a, b, color, width) {
    const { ctx, run } = this;
    if (a < 0 || b < 0 || a >= run.nbNodes || b >= run.nbNodes) return;
    const x0 = this.columns[a] + 0.5, y0 = this.rows[a] + 0.5;
    const x1 = this.columns[b] + 0.5, y1 = this.rows[b] + 0.5;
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
      const dx = px - (this.columns[v] + CELL_WIDTH), dy = py - (this.rows[v] - CELL_ASCENT / 2);
      const d = dx * dx + dy * dy;
      if (d < bestD) { bestD = d; best = v; }
    }
    return best;
  }
}
