// Reading an event trace (docs/trace.md) into flat columns, one entry per
// event, so that a trace of millions of events costs a few tens of bytes per
// event and no object per line.

export const EVENT_NAMES = [
  "param", "pos", "link", "state", "enqueue", "backoff", "busy", "preamble", "frame", "rx_fail",
  "rx_timeout", "deliver", "route", "alert", "forward", "consume", "death", "cloud", "energy",
];
export const EV = Object.fromEntries(EVENT_NAMES.map((name, i) => [name, i]));

/// The radio states, in the order of the model's constructors.
export const STATE_NAMES = [
  "Veille", "Reveil", "Idle", "Idle_a_Transmet", "Veille_a_Transmet", "Idle_a_Recoit", "Transmet",
  "Transmet_a_Recoit", "Recoit", "Recoit_a_Transmet",
];
const FRAME_KINDS = ["request", "response", "not_interest", "ack"];
const RX_FAILURES = ["collision", "two_frames", "sender_silent"];

const HEADER = "instant,event,node,peer,frame,packet,info";
const NONE = -1;

/// A bad trace: the message names the line.
export class TraceError extends Error {}

/// Names to numbers without making a string per line: a hash of the bytes,
/// checked against the name it stands for.
class NameTable {
  constructor(names) {
    this.names = names;
    this.byHash = new Map();
    names.forEach((name, i) => {
      const bytes = new TextEncoder().encode(name);
      this.byHash.set(NameTable.hash(bytes, 0, bytes.length), { i, bytes });
    });
  }
  static hash(b, start, end) {
    let h = end - start;
    for (let k = start; k < end; k++) h = (Math.imul(h, 31) + b[k]) | 0;
    return h;
  }
  /// The number of the name in b[start, end), or -1.
  find(b, start, end) {
    const hit = this.byHash.get(NameTable.hash(b, start, end));
    if (!hit || hit.bytes.length !== end - start) return -1;
    for (let k = 0; k < hit.bytes.length; k++) if (hit.bytes[k] !== b[start + k]) return -1;
    return hit.i;
  }
  /// The number of the name in b[start, end), which becomes a name of the table if it is new.
  findOrAdd(b, start, end) {
    const i = this.find(b, start, end);
    if (i >= 0) return i;
    const bytes = b.slice(start, end);
    const hash = NameTable.hash(bytes, 0, bytes.length);
    if (this.byHash.has(hash)) return -1;
    this.byHash.set(hash, { i: this.names.length, bytes });
    this.names.push(latin1.decode(bytes));
    return this.names.length - 1;
  }
}

const eventTable = new NameTable(EVENT_NAMES);
const stateTable = new NameTable(STATE_NAMES);
const latin1 = new TextDecoder("latin1");

/**
 * The trace as columns. For event i: instant[i], kind[i] (an index of
 * EVENT_NAMES), node, peer, frame, packet (-1 when empty) and info[i], whose
 * meaning depends on the kind:
 * - state: old * 16 + new (STATE_NAMES indices);
 * - pos, cloud, death, energy: the index of the first of its numbers in `floats`;
 * - frame, deliver: an index of `frameKinds`; rx_fail: an index of
 *   `rxFailures` (FRAME_KINDS and RX_FAILURES first, then any word that a
 *   later version of the format adds);
 * - route: interest * 2 + concerned; alert: the interest; forward: the
 *   incoming packet; enqueue: the queue length; backoff: c.
 * `params` holds the param lines as text (name to value).
 */
export function parseTrace(bytes) {
  const b = bytes;
  let lines = 0;
  for (let k = b.indexOf(10); k !== -1; k = b.indexOf(10, k + 1)) lines++;
  if (b.length > 0 && b[b.length - 1] !== 10) lines++;

  const header = latin1.decode(b.subarray(0, Math.max(0, b.indexOf(10) === -1 ? b.length : b.indexOf(10))));
  if (header.replace(/\r$/, "") !== HEADER) {
    throw new TraceError(`line 1: not a Quorvel trace (expected the header "${HEADER}")`);
  }
  const capacity = Math.max(0, lines - 1);
  const instant = new Int32Array(capacity);
  const kind = new Uint8Array(capacity);
  const node = new Int32Array(capacity);
  const peer = new Int32Array(capacity);
  const frame = new Int32Array(capacity);
  const packet = new Int32Array(capacity);
  const info = new Int32Array(capacity);
  const floats = [];
  const params = {};
  const frameKindTable = new NameTable([...FRAME_KINDS]);
  const rxTable = new NameTable([...RX_FAILURES]);

  let n = 0;
  let line = 1;
  let p = b.indexOf(10) + 1;
  let lastInstant = 0;
  const fail = (what) => {
    const end = b.indexOf(10, lineStart);
    const text = latin1.decode(b.subarray(lineStart, end === -1 ? b.length : end)).slice(0, 120);
    throw new TraceError(`line ${line}: ${what}: "${text}"`);
  };
  let lineStart = p;

  // Field readers over the current line; each leaves p after the field's comma.
  const integer = () => {
    if (b[p] === 44) { p++; return NONE; }
    let v = 0;
    const start = p;
    while (b[p] >= 48 && b[p] <= 57) v = v * 10 + (b[p++] - 48);
    if (p === start || b[p] !== 44 || v > 0x7fffffff) fail("expected a whole number or an empty field");
    p++;
    return v;
  };
  const endOfLine = () => {
    let e = b.indexOf(10, p);
    if (e === -1) e = b.length;
    return e;
  };
  const numbersOf = (start, end, count) => {
    const words = latin1.decode(b.subarray(start, end)).trim().split(" ");
    if (words.length < count) fail(`expected ${count} numbers`);
    const first = floats.length;
    for (let k = 0; k < count; k++) {
      const v = Number(words[k]);
      if (words[k] === "" || Number.isNaN(v) && !/^-?nan$/i.test(words[k])) fail("expected a number");
      floats.push(v);
    }
    return first;
  };
  // Energy lines are newer than the rest of the format: their first number is the energy, and a line
  // without one reads as energy unknown rather than as a bad trace.
  const firstNumberOf = (start, end) => {
    const m = /-?(\d+\.?\d*|\.\d+)(e[-+]?\d+)?|-?nan|-?inf/i.exec(latin1.decode(b.subarray(start, end)));
    floats.push(m ? Number(m[0].replace(/^(-?)inf$/i, "$1Infinity")) : NaN);
    return floats.length - 1;
  };
  const wholeOf = (start, end) => {
    let v = 0;
    if (start === end) fail("expected a whole number");
    for (let k = start; k < end; k++) {
      if (b[k] < 48 || b[k] > 57) fail("expected a whole number");
      v = v * 10 + (b[k] - 48);
    }
    return v;
  };

  while (p < b.length) {
    line++;
    lineStart = p;
    let eol = endOfLine();
    const next = eol + 1;
    if (eol > p && b[eol - 1] === 13) eol--;
    if (eol === p) { p = next; continue; }

    const t = integer();
    if (t === NONE) fail("the instant is missing");
    if (t < lastInstant) fail(`instants go back (from ${lastInstant})`);
    lastInstant = t;
    const nameStart = p;
    while (p < eol && b[p] !== 44) p++;
    if (p >= eol) fail("too few fields");
    const k = eventTable.find(b, nameStart, p);
    p++;
    const nd = integer();
    const pr = integer();
    const fr = integer();
    const pk = integer();
    if (p > eol) fail("too few fields");
    const is = p;
    p = next;
    if (k === -1) continue; // an event this player does not know yet

    let v = 0;
    switch (k) {
      case EV.param: {
        const text = latin1.decode(b.subarray(is, eol));
        const eq = text.indexOf("=");
        if (eq <= 0) fail("expected name=value");
        params[text.slice(0, eq)] = text.slice(eq + 1);
        break;
      }
      case EV.pos: case EV.cloud: v = numbersOf(is, eol, 2); break;
      case EV.death: v = numbersOf(is, eol, 1); break;
      case EV.energy: v = firstNumberOf(is, eol); break;
      case EV.state: {
        let gt = is;
        while (gt < eol && b[gt] !== 62) gt++;
        const from = stateTable.find(b, is, gt);
        const to = stateTable.find(b, gt + 1, eol);
        if (from < 0 || to < 0) fail("expected Old>New radio states");
        v = from * 16 + to;
        break;
      }
      case EV.frame: case EV.deliver:
        v = frameKindTable.findOrAdd(b, is, eol);
        if (v < 0) fail("unknown frame kind");
        break;
      case EV.rx_fail:
        v = rxTable.findOrAdd(b, is, eol);
        if (v < 0) fail("unknown reception failure");
        break;
      case EV.route: {
        const text = latin1.decode(b.subarray(is, eol));
        const m = /^concerned=([01]) interest=(\d+)$/.exec(text);
        if (!m) fail("expected concerned=0|1 interest=ID");
        v = Number(m[2]) * 2 + Number(m[1]);
        break;
      }
      case EV.alert: case EV.forward: case EV.enqueue: case EV.backoff: v = wholeOf(is, eol); break;
      default: break;
    }
    instant[n] = t;
    kind[n] = k;
    node[n] = nd;
    peer[n] = pr;
    frame[n] = fr;
    packet[n] = pk;
    info[n] = v;
    n++;
  }
  return {
    count: n,
    instant: instant.subarray(0, n),
    kind: kind.subarray(0, n),
    node: node.subarray(0, n),
    peer: peer.subarray(0, n),
    frame: frame.subarray(0, n),
    packet: packet.subarray(0, n),
    info: info.subarray(0, n),
    floats: Float64Array.from(floats),
    params,
    frameKinds: frameKindTable.names,
    rxFailures: rxTable.names,
  };
}
