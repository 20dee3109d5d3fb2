// What the picture of an instant must show, read from a trace in the
// plainest way, apart from the player's own reading: the picture of instant
// t shows the events of the instants before t.
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { gunzipSync } from "node:zlib";
import { readPalette } from "../palette.mjs";
import { STATE_NAMES } from "../src/trace.js";
import { launch, openPlayer } from "./browser.mjs";

/// Each radio state's label colour as 0xRRGGBB, by name, from display/palette.hpp.
export const STATE_COLORS = Object.fromEntries(
  readPalette().states.map((color, k) => [STATE_NAMES[k], parseInt(color.slice(1), 16)]));

/// Runs the quorvel-lab that CTest names ($QUORVEL_LAB) in a fresh directory.
export function lab(args, dir) {
  const program = process.env.QUORVEL_LAB;
  if (!program) throw new Error("QUORVEL_LAB must name the quorvel-lab to run");
  return execFileSync(program, args, { cwd: dir, encoding: "utf8" });
}

export function scratch() {
  const dir = mkdtempSync(join(tmpdir(), "quorvel-player-"));
  return { dir, remove: () => rmSync(dir, { recursive: true, force: true }) };
}

export function pageUrl() {
  const page = process.env.QUORVEL_PLAYER_PAGE;
  if (!page) throw new Error("QUORVEL_PLAYER_PAGE must name the bundled player page");
  return `file://${page}`;
}

export class Reference {
  constructor(path) {
    let bytes = readFileSync(path);
    if (bytes[0] === 0x1f && bytes[1] === 0x8b) bytes = gunzipSync(bytes);
    const lines = bytes.toString("latin1").split("\n").slice(1).filter((l) => l !== "");
    this.events = lines.map((l) => {
      const [instant, event, node, peer, frame, packet, info] = l.split(",");
      const id = (s) => (s === "" ? -1 : Number(s));
      return { instant: Number(instant), event, node: id(node), peer: id(peer), frame: id(frame), packet: id(packet), info };
    });
    const params = Object.fromEntries(this.of("param").map((e) => e.info.split("=")));
    this.nodes = Number(params.nb_nodes);
    this.width = Math.trunc(Number(params.size_x)) + 50;
    this.height = Math.trunc(Number(params.size_y)) + 50;
    this.cloudRadius = Math.trunc(Number(params.cloud_range));
    this.cloud = params.cloud === "1";
    this.pos = this.of("pos").map((e) => e.info.split(" ").map(Number));
    this.byNode = Array.from({ length: this.nodes }, () => []);
    for (const e of this.events) if (e.node >= 0 && e.node < this.nodes) this.byNode[e.node].push(e);
    this.deathInstant = this.byNode.map((own) => own.find((e) => e.event === "death")?.instant ?? Infinity);
    this.neighbours = Array.from({ length: this.nodes }, () => []);
    for (const e of this.of("link")) {
      this.neighbours[e.node].push(e.peer);
      this.neighbours[e.peer].push(e.node);
    }
  }

  of(event) { return this.events.filter((e) => e.event === event); }
  /// The events of a kind in the instants before t, of one node or of all.
  before(t, event, node = -1) {
    const events = node < 0 ? this.events : this.byNode[node];
    return events.filter((e) => e.instant < t && e.event === event);
  }

  state(v, t) {
    const changes = this.before(t, "state", v);
    return changes.length ? changes[changes.length - 1].info.split(">")[1] : "Veille";
  }
  dead(v, t) { return this.deathInstant[v] < t; }
  nextHop(v, t) {
    const routes = this.before(t, "route", v);
    return routes.length ? routes[routes.length - 1].peer : -1;
  }
  liveNodes(t) { return this.nodes - this.before(t, "death").length; }
  cloudCentre(t) {
    const moves = this.before(t, "cloud");
    return moves.length ? moves[moves.length - 1].info.split(" ").map(Number) : [0, 0];
  }
  /// A frame is on the air from its line until its sender next changes state.
  framesOnAir(t) {
    return this.before(t, "frame").filter((f) => {
      const own = this.byNode[f.node];
      const next = own.slice(own.indexOf(f) + 1).find((e) => e.event === "state");
      return next ? next.instant >= t : !this.dead(f.node, t);
    }).length;
  }

  /// The pixel (column, row) of node v's point, y up.
  pixel(v) { return [Math.trunc(this.pos[v][0]), this.height - 1 - Math.trunc(this.pos[v][1])]; }
  /// The box of node v's number: 6 x 13 pixels a digit, its bottom row on the node's row.
  labelBox(v) {
    const [x, y] = this.pixel(v);
    return { x, y: y - 12, w: 6 * String(v).length, h: 13 };
  }
}

/// Node numbers whose boxes come no nearer than `margin` pixels to another
/// node's box or disc, nor touch the cloud.
export function clearLabels(ref, t, margin = 1) {
  const near = (a, b, margin) => a.x < b.x + b.w + margin && b.x < a.x + a.w + margin &&
    a.y < b.y + b.h + margin && b.y < a.y + a.h + margin;
  const [cx, cy] = ref.cloudCentre(t);
  const cloud = { x: Math.trunc(cx) - ref.cloudRadius, y: ref.height - 1 - Math.trunc(cy) - ref.cloudRadius,
    w: 2 * ref.cloudRadius, h: 2 * ref.cloudRadius };
  const out = [];
  for (let v = 0; v < ref.nodes; v++) {
    if (ref.dead(v, t)) continue;
    const box = ref.labelBox(v);
    if (ref.cloud && near(box, cloud, 1)) continue;
    let alone = true;
    for (let w = 0; w < ref.nodes && alone; w++) {
      if (w !== v) alone = !near(box, ref.labelBox(w), ref.dead(w, t) ? 10 + margin : margin);
    }
    if (alone) out.push(v);
  }
  return out;
}

/// The exact state colours found in each box of the picture on the page's canvas.
export async function coloursIn(page, boxes) {
  return page.evaluate(([boxes, colours]) => {
    const ctx = document.getElementById("field").getContext("2d");
    return boxes.map((b) => {
      const d = ctx.getImageData(b.x, b.y, b.w, b.h).data;
      const found = new Set();
      for (let k = 0; k < d.length; k += 4) {
        const c = (d[k] << 16) | (d[k + 1] << 8) | d[k + 2];
        if (colours.includes(c)) found.add(c);
      }
      return [...found];
    });
  }, [boxes, Object.values(STATE_COLORS)]);
}

/// The colour of one pixel of the canvas, as 0xRRGGBB.
export async function pixelAt(page, x, y) {
  return page.evaluate(([x, y]) => {
    const d = document.getElementById("field").getContext("2d").getImageData(x, y, 1, 1).data;
    return (d[0] << 16) | (d[1] << 8) | d[2];
  }, [x, y]);
}

/// A digest of the whole picture, to tell pictures apart.
export async function pictureDigest(page) {
  return page.evaluate(async () => {
    const c = document.getElementById("field");
    const d = c.getContext("2d").getImageData(0, 0, c.width, c.height).data;
    const hash = await crypto.subtle.digest("SHA-256", d);
    return Array.from(new Uint8Array(hash), (b) => b.toString(16).padStart(2, "0")).join("");
  });
}

/// Shows instant t by typing it into the instant box.
export async function goTo(page, t) {
  await page.fill("#instant", String(t));
  await page.press("#instant", "Enter");
  await page.waitForFunction((t) => document.getElementById("timeline").value === String(t), t);
}

/// Opens a trace file with the page's file picker and waits for the picture.
export async function openTrace(page, path) {
  const tries = await page.evaluate(() => window.quorvelPlayer.opened);
  await page.setInputFiles("#file", path);
  await page.waitForFunction((tries) => window.quorvelPlayer.opened > tries, tries);
}

/// The player page in chromium with the trace of a lab run open: the run is
/// quorvel-lab with `args` plus `-trace NAME`, in a fresh directory.
export async function playerOnRun(args, name) {
  const files = scratch();
  lab([...args, "-trace", name], files.dir);
  const browser = await launch();
  const page = await openPlayer(browser, pageUrl());
  await openTrace(page, join(files.dir, name));
  return {
    page,
    ref: new Reference(join(files.dir, name)),
    close: async () => {
      await browser.close();
      files.remove();
    },
  };
}
