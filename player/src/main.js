// The player page: opens a trace (embedded in the page by `quorvel-lab
// -player`, or picked by the user), then shows it instant by instant under
// the user's control.

import { EV, EVENT_NAMES, STATE_NAMES, TraceError, parseTrace } from "./trace.js";
import { Run } from "./run.js";
import { CLOUD, DEAD_NODE, LINK, STATE_COLORS } from "quorvel:palette";
import { OVERLAY_COLORS, Picture } from "./picture.js";
import { LiveChart } from "./chart.js";

const $ = (id) => document.getElementById(id);
const SPEEDS = [1, 2, 5, 10, 20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000, 50000];
const DEFAULT_SPEED = 200;
const LAST_EVENTS = 8;
/// Chromium's limits on a canvas.
const MAX_SIDE = 32767, MAX_PIXELS = 2 ** 28;

/// The bytes of a trace, unzipped when they are gzip's.
async function traceText(bytes) {
  if (bytes.length < 2 || bytes[0] !== 0x1f || bytes[1] !== 0x8b) return bytes;
  const stream = new Blob([bytes]).stream().pipeThrough(new DecompressionStream("gzip"));
  return new Uint8Array(await new Response(stream).arrayBuffer());
}

function base64Bytes(text) {
  if (Uint8Array.fromBase64) return Uint8Array.fromBase64(text);
  const raw = atob(text);
  const out = new Uint8Array(raw.length);
  for (let i = 0; i < raw.length; i++) out[i] = raw.charCodeAt(i);
  return out;
}

/// The text of event i's info field, as the trace wrote it (floats as JavaScript prints them).
function infoText(trace, i) {
  const v = trace.info[i], f = trace.floats;
  switch (trace.kind[i]) {
    case EV.state: return `${STATE_NAMES[v >> 4]}>${STATE_NAMES[v & 15]}`;
    case EV.frame: case EV.deliver: return trace.frameKinds[v];
    case EV.rx_fail: return trace.rxFailures[v];
    case EV.route: return `concerned=${v & 1} interest=${v >> 1}`;
    case EV.pos: case EV.cloud: return `${f[v]} ${f[v + 1]}`;
    case EV.death: case EV.energy: return String(f[v]);
    case EV.alert: case EV.forward: case EV.enqueue: case EV.backoff: return String(v);
    default: return "";
  }
}

const field = (v) => (v < 0 ? "" : String(v));
/// Text from a trace, made safe to put into the page's HTML (a trace is data, never markup).
const escaped = (text) => text.replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`);

/// The page's one player: the run open, the instant shown, playing or not,
/// the overlays, the node inspected; every change of these redraws at once.
class Player {
  constructor() {
    this.run = null;
    this.t = 0;
    this.playing = false;
    this.speed = DEFAULT_SPEED;
    this.overlays = { tree: false, translucentCloud: false, alerts: false, frames: false, path: null, selected: -1 };
    this.hovered = -1;
    this.zoom = "fit";
    /// How many traces the page has tried to open, for whoever waits for one.
    this.opened = 0;
    this.setUpControls();
    this.fillLegend();
  }

  /// Opens a trace from its bytes (plain or gzip), or says why it cannot;
  /// `name` says where it came from.
  async open(bytes, name) {
    try {
      return await this.openTrace(bytes, name);
    } finally {
      this.opened++;
    }
  }

  async openTrace(bytes, name) {
    this.pause();
    const started = performance.now();
    try {
      const trace = parseTrace(await traceText(bytes));
      this.run = new Run(trace);
      const { width, height } = this.run;
      if (width > MAX_SIDE || height > MAX_SIDE || width * height > MAX_PIXELS) {
        throw new TraceError(`its picture, ${width} x ${height} pixels, is larger than a browser can draw`);
      }
    } catch (e) {
      this.run = null;
      $("field").hidden = true;
      const why = e instanceof TraceError ? e.message : `${e.name}: ${e.message}`;
      this.showMessage(`Cannot open ${name}: ${why}`, true);
      return false;
    }
    const run = this.run;
    $("message").hidden = true;
    $("field").hidden = false;
    this.picture = new Picture($("field"), run);
    this.chart = new LiveChart($("chart"), run);
    this.overlays.path = null;
    this.overlays.selected = -1;
    $("timeline").max = String(run.end);
    $("instant").max = String(run.end);
    $("of").textContent = `of ${run.end} · ${run.nbNodes} nodes`;
    $("source").textContent = `${name}: ${run.trace.count} events, opened in ${Math.round(performance.now() - started)} ms`;
    this.applyZoom();
    this.show(0);
    return true;
  }

  showMessage(text, isError) {
    const m = $("message");
    m.hidden = false;
    m.textContent = text;
    m.classList.toggle("error", isError);
  }

  /// Shows the picture of instant t (clamped to the run).
  show(t) {
    const run = this.run;
    if (!run) return;
    this.t = Math.max(0, Math.min(run.end, Math.round(t)));
    this.render();
  }

  render() {
    const { run, t } = this;
    const states = run.seek(t);
    this.picture.draw(t, states, this.overlays);
    this.chart.show(t);
    $("timeline").value = String(t);
    if (document.activeElement !== $("instant")) $("instant").value = String(t);
    $("c-instant").textContent = t === run.end ? `${t} (end)` : String(t);
    $("c-live").textContent = String(run.liveNodes(t));
    $("c-sent").textContent = String(run.alertsSent(t));
    $("c-consumed").textContent = String(run.alertsConsumed(t));
    $("c-frames").textContent = String(run.framesOnAir(t).length);
    // While playing, the node panel follows a few times a second, so that its links stay clickable.
    const v = this.overlays.selected >= 0 ? this.overlays.selected : this.hovered;
    const now = performance.now();
    if (!this.playing || this.inspected !== v || now - this.inspectedAt > 250) this.inspect(v);
  }

  play() {
    if (!this.run || this.playing) return;
    if (this.t >= this.run.end) this.show(0);
    this.playing = true;
    $("play").textContent = "⏸";
    let last = performance.now();
    let owed = 0;
    const tick = (now) => {
      if (!this.playing) return;
      owed += ((now - last) / 1000) * this.speed;
      last = now;
      const step = Math.floor(owed);
      if (step > 0) {
        owed -= step;
        this.show(this.t + step);
      }
      if (this.t >= this.run.end) return this.pause();
      requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
  }

  pause() {
    this.playing = false;
    $("play").textContent = "▶";
  }

  playOrPause() {
    if (!this.playing) return this.play();
    this.pause();
    this.render();
  }

  step(by) {
    this.pause();
    this.show(this.t + by);
  }

  setSpeed(s) {
    this.speed = s;
    $("speed").value = String(s);
  }

  faster(by) {
    const i = SPEEDS.indexOf(this.speed);
    this.setSpeed(SPEEDS[Math.max(0, Math.min(SPEEDS.length - 1, i + by))]);
  }

  toggle(name) {
    this.overlays[name] = !this.overlays[name];
    this.syncOverlayBoxes();
    if (this.run) this.render();
  }

  syncOverlayBoxes() {
    $("o-tree").checked = this.overlays.tree;
    $("o-cloud").checked = this.overlays.translucentCloud;
    $("o-alerts").checked = this.overlays.alerts;
    $("o-frames").checked = this.overlays.frames;
  }

  applyZoom() {
    const canvas = $("field");
    if (!this.run) return;
    let scale = Number(this.zoom);
    if (this.zoom === "fit") {
      const stage = $("stage");
      scale = Math.min((stage.clientWidth - 16) / this.run.width, (stage.clientHeight - 16) / this.run.height);
      scale = Math.max(0.1, scale);
    }
    canvas.style.width = `${this.run.width * scale}px`;
    canvas.style.height = `${this.run.height * scale}px`;
  }

  /// The canvas pixel under a mouse event.
  pixelOf(e) {
    const canvas = $("field");
    const r = canvas.getBoundingClientRect();
    return [((e.clientX - r.left) * canvas.width) / r.width, ((e.clientY - r.top) * canvas.height) / r.height];
  }

  /// Fills the node panel for node v (none when v < 0).
  inspect(v) {
    this.inspected = v;
    this.inspectedAt = performance.now();
    const box = $("inspector");
    const run = this.run;
    if (!run || v < 0) {
      box.textContent = "Hover over a node, or click it to keep it here.";
      return;
    }
    const t = this.t;
    const states = run.current;
    const dead = run.isDead(v, t);
    const energy = dead ? run.deathEnergy[v] : states.energy[v];
    const energyText = Number.isNaN(energy) ? (run.hasEnergy ? "not reported yet" : "not in this trace") : String(energy);
    const hop = states.nextHop[v];
    const rows = [
      ["node", `${v}${v === 1 ? " (the sink)" : ""}`],
      ["state", dead ? `dead since instant ${run.deathInstant[v]}` : STATE_NAMES[states.state[v]]],
      ["energy", energyText],
      ["next hop", hop < 0 ? "none yet" : String(hop)],
      ["position", `${run.x[v].toFixed(2)}, ${run.y[v].toFixed(2)}`],
      ["neighbours", String(run.neighbours(v).length)],
    ];
    const trace = run.trace;
    const events = run.lastEvents(v, t, LAST_EVENTS).reverse().map((i) =>
      `<tr><td>${trace.instant[i]}</td><td>${EVENT_NAMES[trace.kind[i]]}</td><td>${field(trace.peer[i])}</td>` +
      `<td>${field(trace.frame[i])}</td><td>${field(trace.packet[i])}</td><td>${escaped(infoText(trace, i))}</td></tr>`);
    const hops = run.hopsOf(v);
    const alerts = hops.slice(-12).map((h, k) =>
      `<span class="alert-link" data-hop="${hops.length - Math.min(12, hops.length) + k}">` +
      `${trace.kind[h.event] === EV.alert ? "alert" : "forward"} at ${h.start} to ${h.to}` +
      `${this.consumedAt(h) >= 0 ? " ✓" : ""}</span>`);
    box.innerHTML =
      `<table>${rows.map(([k, x]) => `<tr><td>${k}</td><td>${x}</td></tr>`).join("")}</table>` +
      `<div style="margin-top:4px">last events (instant, event, peer, frame, packet, info):</div>` +
      `<table id="events">${events.join("") || "<tr><td>none yet</td></tr>"}</table>` +
      (hops.length ? `<div style="margin-top:4px">alerts sent or passed on (click to show the path):<br>${alerts.join(" · ")}</div>` : "");
    for (const link of box.querySelectorAll(".alert-link")) {
      link.addEventListener("click", () => {
        this.overlays.path = hops[Number(link.dataset.hop)];
        this.render();
      });
    }
  }

  /// The instant at which the alert of `hop` was consumed at the sink, or -1.
  consumedAt(hop) {
    let last = hop.root;
    while (last.next) last = last.next;
    return last.consumed;
  }

  fillLegend() {
    const rows = [];
    const seen = new Set();
    STATE_NAMES.forEach((name, i) => {
      const c = STATE_COLORS[i];
      const same = STATE_NAMES.filter((_, j) => STATE_COLORS[j] === c);
      if (seen.has(c)) return;
      seen.add(c);
      rows.push([`<span class="swatch" style="background:${c}"></span>`, same.join(", ")]);
    });
    rows.push([`<span class="swatch disc" style="background:${DEAD_NODE}"></span>`, "dead node"]);
    rows.push([`<span class="swatch" style="background:${LINK}"></span>`, "link between neighbours"]);
    rows.push([`<span class="swatch disc" style="background:${CLOUD}"></span>`, "the cloud"]);
    rows.push([`<span class="swatch" style="background:${OVERLAY_COLORS.tree}"></span>`, "next hop towards the sink"]);
    rows.push([`<span class="swatch" style="background:${OVERLAY_COLORS.frameWhole}"></span>`,
      "frame on the air: to every neighbour, arrows to those that receive it whole"]);
    rows.push([`<span class="swatch" style="background:${OVERLAY_COLORS.alert}"></span>`, "alert in flight"]);
    rows.push([`<span class="swatch" style="background:${OVERLAY_COLORS.path}"></span>`,
      "the path of the chosen alert (dashed: still to come)"]);
    $("legend").innerHTML = rows.map(([a, b]) => `<tr><td>${a}</td><td>${b}</td></tr>`).join("");
  }

  setUpControls() {
    for (const s of SPEEDS) $("speed").add(new Option(String(s), String(s)));
    this.setSpeed(DEFAULT_SPEED);
    $("speed").addEventListener("change", () => this.setSpeed(Number($("speed").value)));
    $("play").addEventListener("click", () => this.playOrPause());
    $("back").addEventListener("click", () => this.step(-1));
    $("forward").addEventListener("click", () => this.step(1));
    $("first").addEventListener("click", () => this.step(-Infinity));
    $("timeline").addEventListener("input", () => {
      this.pause();
      this.show(Number($("timeline").value));
    });
    $("instant").addEventListener("change", () => {
      this.pause();
      this.show(Number($("instant").value));
    });
    // Enter in the instant box goes there and gives the keys back to the player.
    $("instant").addEventListener("keydown", (e) => {
      if (e.key === "Enter") $("instant").blur();
    });
    $("zoom").addEventListener("change", () => {
      this.zoom = $("zoom").value;
      this.applyZoom();
    });
    window.addEventListener("resize", () => this.applyZoom());
    const boxes = { "o-tree": "tree", "o-cloud": "translucentCloud", "o-alerts": "alerts", "o-frames": "frames" };
    for (const [id, name] of Object.entries(boxes)) $(id).addEventListener("change", () => this.toggle(name));

    $("file").addEventListener("change", async () => {
      const file = $("file").files[0];
      if (file) await this.open(new Uint8Array(await file.arrayBuffer()), file.name);
    });
    document.addEventListener("dragover", (e) => e.preventDefault());
    document.addEventListener("drop", async (e) => {
      e.preventDefault();
      const file = e.dataTransfer.files[0];
      if (file) await this.open(new Uint8Array(await file.arrayBuffer()), file.name);
    });

    const canvas = $("field");
    canvas.addEventListener("mousemove", (e) => {
      if (!this.run) return;
      const [px, py] = this.pixelOf(e);
      const v = this.picture.nodeAt(px, py);
      this.hovered = v;
      this.showTooltip(v, e);
      if (this.overlays.selected < 0) this.inspect(v);
    });
    canvas.addEventListener("mouseleave", () => {
      this.hovered = -1;
      $("tooltip").style.display = "none";
    });
    canvas.addEventListener("click", (e) => {
      if (!this.run) return;
      const [px, py] = this.pixelOf(e);
      this.overlays.selected = this.picture.nodeAt(px, py);
      this.render();
      this.inspect(this.overlays.selected);
    });
    $("chart").addEventListener("click", (e) => {
      if (!this.run) return;
      this.pause();
      const r = $("chart").getBoundingClientRect();
      this.show(this.chart.instantAt(((e.clientX - r.left) * $("chart").width) / r.width));
    });

    document.addEventListener("keydown", (e) => {
      const target = e.target;
      if (target instanceof HTMLInputElement && (target.type === "number" || target.type === "text")) return;
      if (e.ctrlKey || e.metaKey || e.altKey) return;
      const big = e.shiftKey ? 100 : 1;
      const actions = {
        " ": () => this.playOrPause(),
        ArrowRight: () => this.step(big),
        ArrowLeft: () => this.step(-big),
        ".": () => this.step(1),
        ",": () => this.step(-1),
        Home: () => this.step(-Infinity),
        End: () => this.step(Infinity),
        "+": () => this.faster(1),
        "=": () => this.faster(1),
        "-": () => this.faster(-1),
        t: () => this.toggle("tree"),
        c: () => this.toggle("translucentCloud"),
        a: () => this.toggle("alerts"),
        f: () => this.toggle("frames"),
        z: () => {
          const order = ["fit", "1", "2"];
          this.zoom = order[(order.indexOf(this.zoom) + 1) % order.length];
          $("zoom").value = this.zoom;
          this.applyZoom();
        },
        Escape: () => {
          this.overlays.selected = -1;
          this.overlays.path = null;
          if (this.run) this.render();
        },
      };
      const action = actions[e.key];
      if (!action) return;
      e.preventDefault();
      action();
    });
  }

  showTooltip(v, e) {
    const tip = $("tooltip");
    if (v < 0) {
      tip.style.display = "none";
      return;
    }
    const run = this.run;
    const dead = run.isDead(v, this.t);
    const hop = run.current.nextHop[v];
    tip.textContent = `node ${v}: ${dead ? "dead" : STATE_NAMES[run.current.state[v]]}` +
      `${hop >= 0 ? `, next hop ${hop}` : ""}`;
    tip.style.left = `${e.clientX + 14}px`;
    tip.style.top = `${e.clientY + 10}px`;
    tip.style.display = "block";
  }
}

const player = new Player();
// For the tests and for the curious: the player from the browser's console.
window.quorvelPlayer = player;
const embedded = $("embedded-trace").textContent.trim();
player.ready = embedded
  ? player.open(base64Bytes(embedded), "the run's trace")
  : Promise.resolve(false);
