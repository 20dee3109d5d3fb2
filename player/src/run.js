// A run rebuilt from its trace: the network, what each node was doing at any
// instant, the frames on the air and the alerts on their way.
//
// The picture of instant t is the one the live view drew in instant t. The
// live view draws before the nodes run in that instant, so it shows every
// event of the instants before t and none of instant t itself; its cloud is
// the centre emitted in instant t - 1 (the origin in instant 0). The timeline
// goes one step past the last instant of the trace, to show how the run ended.

import { EV } from "./trace.js";

/// An instant after every other.
const NEVER = 0x7fffffff;
/// Events replayed at most to reach any instant from the nearest snapshot.
const SNAPSHOT_EVERY = 16384;
/// The live view's margin around the field, in pixels.
const MARGIN = 50;

/// The index of the first element of the sorted array `a` that is ≥ v.
function lowerBound(a, v, from = 0, to = a.length) {
  let lo = from, hi = to;
  while (lo < hi) {
    const mid = (lo + hi) >>> 1;
    if (a[mid] < v) lo = mid + 1; else hi = mid;
  }
  return lo;
}

/// Lists of items grouped by a key 0..keys-1 in one array (compressed rows).
function groupBy(keys, count, keyOf) {
  const start = new Int32Array(keys + 1);
  for (let i = 0; i < count; i++) { const k = keyOf(i); if (k >= 0 && k < keys) start[k + 1]++; }
  for (let k = 0; k < keys; k++) start[k + 1] += start[k];
  const items = new Int32Array(start[keys]);
  const fill = start.slice(0, keys);
  for (let i = 0; i < count; i++) { const k = keyOf(i); if (k >= 0 && k < keys) items[fill[k]++] = i; }
  return { start, items, of: (k) => items.subarray(start[k], start[k + 1]) };
}

/// The radio state, next hop and energy of every node after a prefix of the events.
class NodeStates {
  constructor(n) {
    this.state = new Uint8Array(n);
    this.nextHop = new Int32Array(n).fill(-1);
    this.energy = new Float64Array(n).fill(NaN);
  }
  copyFrom(o) {
    this.state.set(o.state);
    this.nextHop.set(o.nextHop);
    this.energy.set(o.energy);
  }
  clone(n) {
    const c = new NodeStates(n);
    c.copyFrom(this);
    return c;
  }
}

/// Everything the player asks of a run, answered from its trace: the node
/// states at any instant (`seek`: at most one snapshot copy and 16 384
/// events replayed), counts at any instant (binary searches), the frames and
/// alert hops on their way (a scan of those that started within the longest
/// duration). Built in a few passes over the events; holds about 33 bytes per
/// event with the trace's own columns.
export class Run {
  constructor(trace) {
    this.trace = trace;
    const { params, count, instant, kind, node, peer, frame, packet, info, floats } = trace;
    const number = (name, fallback) => (name in params ? Number(params[name]) : fallback);
    this.sizeX = number("size_x", 900);
    this.sizeY = number("size_y", 600);
    this.cloudRange = number("cloud_range", 0);
    this.cloudOn = number("cloud", 1) !== 0;
    this.seed = params.seed;

    let n = number("nb_nodes", -1);
    if (!(n >= 0)) n = 1 + Math.max(-1, ...Array.from(this.eventsOfKind(EV.pos), (i) => node[i]));
    this.nbNodes = n;
    this.width = Math.max(1, Math.trunc(this.sizeX) + MARGIN);
    this.height = Math.max(1, Math.trunc(this.sizeY) + MARGIN);
    // The last picture shows the end of the run: every event applied.
    const lastInstant = count > 0 ? instant[count - 1] : 0;
    this.end = Math.max(lastInstant, number("nb_instants", 0) - 1) + 1;

    this.x = new Float64Array(n);
    this.y = new Float64Array(n);
    const links = [];
    for (let i = 0; i < count && instant[i] === 0; i++) {
      if (node[i] < 0 || node[i] >= n) continue;
      if (kind[i] === EV.pos) {
        this.x[node[i]] = floats[info[i]];
        this.y[node[i]] = floats[info[i] + 1];
      } else if (kind[i] === EV.link && peer[i] >= 0 && peer[i] < n) {
        links.push(node[i], peer[i]);
      }
    }
    this.links = Int32Array.from(links);
    // Each node's neighbours in decreasing id order, as the model keeps them.
    const ends = new Int32Array(this.links.length);
    for (let k = 0; k < this.links.length; k += 2) { ends[k] = this.links[k]; ends[k + 1] = this.links[k + 1]; }
    const byNode = groupBy(n, ends.length, (k) => ends[k]);
    this.neighbourLists = Array.from({ length: n }, (_, v) =>
      Int32Array.from(byNode.of(v), (k) => ends[k ^ 1]).sort().reverse());

    this.nodeEvents = groupBy(n, count, (i) => node[i]);
    this.deathInstant = new Int32Array(n).fill(NEVER);
    this.deathEnergy = new Float64Array(n).fill(NaN);
    const deaths = [], alerts = [], consumes = [];
    for (let i = 0; i < count; i++) {
      const k = kind[i], v = node[i];
      if (k === EV.death && v >= 0 && v < n && this.deathInstant[v] === NEVER) {
        this.deathInstant[v] = instant[i];
        this.deathEnergy[v] = floats[info[i]];
        deaths.push(instant[i]);
      } else if (k === EV.alert) alerts.push(instant[i]);
      else if (k === EV.consume) consumes.push(instant[i]);
    }
    this.deathInstants = Int32Array.from(deaths);
    this.alertInstants = Int32Array.from(alerts);
    this.consumeInstants = Int32Array.from(consumes);
    this.cloudEvents = Int32Array.from(this.eventsOfKind(EV.cloud));
    this.cloudInstants = this.cloudEvents.map((i) => instant[i]);
    this.hasEnergy = this.eventsOfKind(EV.energy).next().done === false;

    this.buildFrames();
    this.buildHops();

    // Snapshot k holds the node states after the first k * SNAPSHOT_EVERY events.
    this.current = new NodeStates(n);
    this.cursor = 0;
    this.snapshots = [this.current.clone(n)];
    for (let k = 1; k * SNAPSHOT_EVERY <= count; k++) {
      this.applyUpTo(k * SNAPSHOT_EVERY);
      this.snapshots.push(this.current.clone(n));
    }
    this.shown = -1;
  }

  *eventsOfKind(k) {
    const { kind, count } = this.trace;
    for (let i = 0; i < count; i++) if (kind[i] === k) yield i;
  }

  /// The frames sent, each on the air from its `frame` line until its sender
  /// next changes radio state, and who received each one whole.
  buildFrames() {
    const { instant, kind, node, frame, count } = this.trace;
    const sent = Int32Array.from(this.eventsOfKind(EV.frame));
    this.frameEvents = sent;
    this.frameStart = sent.map((i) => instant[i]);
    this.frameEnd = new Int32Array(sent.length);
    let longest = 0;
    sent.forEach((i, j) => {
      const v = node[i];
      const own = this.nodeEvents.of(v);
      let end = Math.min(this.end, this.deathInstant[v]);
      for (let k = lowerBound(own, i + 1); k < own.length; k++) {
        if (kind[own[k]] === EV.state) { end = instant[own[k]]; break; }
      }
      this.frameEnd[j] = end;
      longest = Math.max(longest, end - instant[i]);
    });
    this.longestFrame = longest;
    let maxFrame = -1;
    for (let i = 0; i < count; i++) if (kind[i] === EV.deliver) maxFrame = Math.max(maxFrame, frame[i]);
    const delivered = groupBy(maxFrame + 1, count, (i) => (kind[i] === EV.deliver ? frame[i] : -1));
    this.receiversOf = (f) => (f >= 0 && f <= maxFrame ? Array.from(delivered.of(f), (i) => node[i]) : []);
  }

  /// The hops of every alert: one per `alert` or `forward` line, from that
  /// line until the next hop passes the packet on or the sink consumes it;
  /// a hop that went no further ends with its sender's last transmission of
  /// the packet, or its death, or the end of the run.
  buildHops() {
    const { instant, kind, node, peer, packet, info, count } = this.trace;
    const hops = [];
    const byPacket = new Map();
    const lastSent = new Map();
    for (let i = 0; i < count; i++) {
      const k = kind[i];
      if (k === EV.alert || k === EV.forward) {
        const hop = { event: i, start: instant[i], from: node[i], to: peer[i], end: -1, next: null, consumed: -1 };
        hop.root = hop;
        if (k === EV.forward) {
          const before = byPacket.get(info[i]);
          if (before) {
            before.next = hop;
            before.end = instant[i];
            hop.root = before.root;
          }
        }
        hops.push(hop);
        byPacket.set(packet[i], hop);
      } else if (k === EV.consume) {
        const hop = byPacket.get(packet[i]);
        if (hop) { hop.end = instant[i]; hop.consumed = instant[i]; }
      } else if (k === EV.frame && packet[i] >= 0) {
        lastSent.set(packet[i], i);
      }
    }
    for (const hop of hops) {
      if (hop.end >= 0) continue;
      const f = lastSent.get(this.trace.packet[hop.event]);
      const j = f === undefined ? -1 : lowerBound(this.frameEvents, f);
      hop.end = j >= 0 ? this.frameEnd[j] : Math.min(this.end, this.deathInstant[hop.from]);
    }
    this.hops = hops;
    this.hopStart = Int32Array.from(hops, (h) => h.start);
    this.longestHop = hops.reduce((m, h) => Math.max(m, h.end - h.start), 0);
  }

  /// Applies the events [cursor, target) to the current states.
  applyUpTo(target) {
    const { kind, node, peer, info, floats } = this.trace;
    const s = this.current;
    const n = this.nbNodes;
    for (let i = this.cursor; i < target; i++) {
      const v = node[i];
      if (v < 0 || v >= n) continue;
      switch (kind[i]) {
        case EV.state: s.state[v] = info[i] & 15; break;
        case EV.route: s.nextHop[v] = peer[i]; break;
        case EV.energy: case EV.death: s.energy[v] = floats[info[i]]; break;
        default: break;
      }
    }
    this.cursor = target;
  }

  /// Brings the node states to the picture of instant t: every event of the
  /// instants before t, from the nearest snapshot (or from where they are,
  /// when that is nearer).
  seek(t) {
    const target = lowerBound(this.trace.instant, t);
    const k = Math.floor(target / SNAPSHOT_EVERY);
    if (target < this.cursor || target - this.cursor > target - k * SNAPSHOT_EVERY) {
      this.current.copyFrom(this.snapshots[k]);
      this.cursor = k * SNAPSHOT_EVERY;
    }
    this.applyUpTo(target);
    this.shown = t;
    return this.current;
  }

  neighbours(v) { return this.neighbourLists[v]; }
  isDead(v, t) { return this.deathInstant[v] < t; }
  liveNodes(t) { return this.nbNodes - lowerBound(this.deathInstants, t); }
  alertsSent(t) { return lowerBound(this.alertInstants, t); }
  alertsConsumed(t) { return lowerBound(this.consumeInstants, t); }

  /// The centre of the cloud in the picture of instant t. The picture of the
  /// end shows it where the last instant's picture does, as `-snapshot` does.
  cloudCentre(t) {
    const j = lowerBound(this.cloudInstants, Math.min(t, this.end - 1)) - 1;
    if (j < 0) return { x: 0, y: 0 };
    const f = this.trace.info[this.cloudEvents[j]];
    return { x: this.trace.floats[f], y: this.trace.floats[f + 1] };
  }

  /// Indices (into frameEvents) of the frames on the air in the picture of instant t.
  framesOnAir(t) {
    const out = [];
    for (let j = lowerBound(this.frameStart, t - this.longestFrame); j < this.frameStart.length; j++) {
      if (this.frameStart[j] >= t) break;
      if (this.frameEnd[j] >= t) out.push(j);
    }
    return out;
  }

  /// The alert hops under way in the picture of instant t.
  hopsInFlight(t) {
    const out = [];
    for (let j = lowerBound(this.hopStart, t - this.longestHop); j < this.hops.length; j++) {
      if (this.hopStart[j] >= t) break;
      if (this.hops[j].end >= t) out.push(this.hops[j]);
    }
    return out;
  }

  /// The hops of the alert that `hop` belongs to, from its start.
  journey(hop) {
    const out = [];
    for (let h = hop.root; h; h = h.next) out.push(h);
    return out;
  }

  /// The alert hops that node v sent, in order.
  hopsOf(v) { return this.hops.filter((h) => h.from === v); }

  /// The last `count` events of node v in the picture of instant t.
  lastEvents(v, t, count) {
    const own = this.nodeEvents.of(v);
    const end = lowerBound(own, lowerBound(this.trace.instant, t));
    return Array.from(own.subarray(Math.max(0, end - count), end));
  }
}
