// How fast the trace player opens, jumps and plays in chromium, and how much
// memory its page holds. Not a test: it prints figures (docs/player.md).
//
//   node bench/player_bench.mjs [BUILD_DIR] [NODES...]
//
// BUILD_DIR (default build) holds quorvel-lab and the bundled page. For each
// network size (default 500 and 5000 nodes), it records a 20000-instant
// trace with quorvel-lab (kept in BUILD_DIR/bench-player/ for the next run)
// and the page of the same run, then measures them.
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, statSync } from "node:fs";
import { join, resolve } from "node:path";
import { launch } from "../player/test/browser.mjs";

const build = resolve(process.argv[2] ?? "build");
const sizes = process.argv.length > 3 ? process.argv.slice(3).map(Number) : [500, 5000];
const lab = join(build, "lab", "quorvel-lab");
const page = join(build, "player", "quorvel-player.html");
const dir = join(build, "bench-player");
mkdirSync(dir, { recursive: true });
const INSTANTS = 20000;

function record(nodes) {
  const trace = join(dir, `t${nodes}.csv.gz`);
  const html = join(dir, `t${nodes}.html`);
  if (!existsSync(trace) || !existsSync(html)) {
    process.stderr.write(`recording ${nodes} nodes, ${INSTANTS} instants...\n`);
    execFileSync(lab, ["-nox", "-n", String(nodes), "-N", String(INSTANTS), "-trace", trace, "-player", html]);
  }
  return { trace, html };
}

/// The resident memory of chromium's renderer processes, in MiB (from /proc).
async function rendererMiB(browser) {
  const cdp = await browser.newBrowserCDPSession();
  const { processInfo } = await cdp.send("SystemInfo.getProcessInfo");
  await cdp.detach();
  let kib = 0;
  for (const p of processInfo.filter((p) => p.type === "renderer")) {
    const status = readFileSync(`/proc/${p.id}/status`, "utf8");
    kib += Number(/VmRSS:\s+(\d+)/.exec(status)?.[1] ?? 0);
  }
  return kib / 1024;
}

async function jsHeapMiB(page) {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send("Performance.enable");
  await cdp.send("HeapProfiler.collectGarbage");
  const { metrics } = await cdp.send("Performance.getMetrics");
  await cdp.detach();
  return metrics.find((m) => m.name === "JSHeapUsedSize").value / 2 ** 20;
}

/// Bytes held in the typed arrays of the run: the columns, the indexes and the snapshots.
const arrayMiB = (page) => page.evaluate(() => {
  const seen = new Set();
  let bytes = 0;
  const walk = (o, depth) => {
    if (!o || typeof o !== "object" || seen.has(o) || depth > 4) return;
    seen.add(o);
    if (ArrayBuffer.isView(o)) { if (!seen.has(o.buffer)) { seen.add(o.buffer); bytes += o.buffer.byteLength; } return; }
    for (const v of Object.values(o)) walk(v, depth + 1);
  };
  walk(window.quorvelPlayer.run, 0);
  return bytes / 2 ** 20;
});

async function measure(browser, nodes) {
  const { trace, html } = record(nodes);
  const out = { nodes, traceMiB: statSync(trace).size / 2 ** 20, pageMiB: statSync(html).size / 2 ** 20 };
  const context = await browser.newContext({ viewport: { width: 1400, height: 900 } });

  // The renderer's memory with the page open and no trace, for comparison.
  const empty = await context.newPage();
  await empty.goto(`file://${page}`);
  out.emptyRendererMiB = await rendererMiB(browser);
  await empty.close();

  // Opening the page that holds its trace, from navigation to the first picture.
  const own = await context.newPage();
  const started = Date.now();
  await own.goto(`file://${html}`);
  await own.waitForFunction(() => window.quorvelPlayer?.opened > 0, null, { timeout: 120000 });
  out.openPageMs = Date.now() - started;
  await own.close();

  // Opening the trace file in the repository's page.
  const p = await context.newPage();
  await p.goto(`file://${page}`);
  await p.selectOption("#zoom", "1");
  const picked = Date.now();
  await p.setInputFiles("#file", trace);
  await p.waitForFunction(() => window.quorvelPlayer.opened > 0, null, { timeout: 120000 });
  out.openFileMs = Date.now() - picked;
  out.events = await p.evaluate(() => window.quorvelPlayer.run.trace.count);

  // Jumps: to instant 15000 from the start, then back and forth across the run.
  out.jumpMs = await p.evaluate(() => {
    const q = window.quorvelPlayer;
    q.show(0);
    const t0 = performance.now();
    q.show(15000);
    return performance.now() - t0;
  });
  out.worstJumpMs = await p.evaluate(() => {
    const q = window.quorvelPlayer;
    let worst = 0;
    for (const t of [19999, 37, 15000, 9000, 14999, 1, 20000, 7777]) {
      const t0 = performance.now();
      q.show(t);
      worst = Math.max(worst, performance.now() - t0);
    }
    return worst;
  });

  // Drawing every instant back to back: the fastest the page can draw.
  out.drawsPerSecond = await p.evaluate(() => {
    const q = window.quorvelPlayer;
    q.show(2000);
    const t0 = performance.now();
    for (let t = 2001; t <= 4000; t++) q.show(t);
    return 2000 / ((performance.now() - t0) / 1000);
  });

  // Playing at 200 instants per second for 4 seconds: instants played and pictures shown per second.
  const played = await p.evaluate(async () => {
    const q = window.quorvelPlayer;
    q.show(1000);
    q.setSpeed(200);
    let frames = 0;
    const count = () => { frames++; if (q.playing) requestAnimationFrame(count); };
    const t0 = performance.now();
    q.play();
    requestAnimationFrame(count);
    await new Promise((r) => setTimeout(r, 4000));
    const seconds = (performance.now() - t0) / 1000;
    const instants = q.t - 1000;
    q.pause();
    return { instantsPerSecond: instants / seconds, framesPerSecond: frames / seconds };
  });
  Object.assign(out, played);

  out.jsHeapMiB = await jsHeapMiB(p);
  out.arraysMiB = await arrayMiB(p);
  out.rendererMiB = await rendererMiB(browser);
  await context.close();
  return out;
}

const browser = await launch();
const rows = [];
for (const n of sizes) rows.push(await measure(browser, n));
await browser.close();

const f = (v, d = 0) => (typeof v === "number" ? v.toFixed(d) : String(v));
const columns = [
  ["nodes", (r) => f(r.nodes)], ["events", (r) => f(r.events)], ["trace .gz MiB", (r) => f(r.traceMiB, 1)],
  ["page MiB", (r) => f(r.pageMiB, 1)], ["open page ms", (r) => f(r.openPageMs)], ["open file ms", (r) => f(r.openFileMs)],
  ["jump to 15000 ms", (r) => f(r.jumpMs, 1)], ["worst jump ms", (r) => f(r.worstJumpMs, 1)],
  ["pictures/s drawn", (r) => f(r.drawsPerSecond)], ["played instants/s at 200", (r) => f(r.instantsPerSecond)],
  ["frames/s at 200", (r) => f(r.framesPerSecond)], ["JS heap MiB", (r) => f(r.jsHeapMiB, 1)],
  ["typed arrays MiB", (r) => f(r.arraysMiB, 1)], ["renderer RSS MiB (no trace)", (r) => `${f(r.rendererMiB)} (${f(r.emptyRendererMiB)})`],
];
console.log(`| ${columns.map((c) => c[0]).join(" | ")} |`);
console.log(`|${columns.map(() => "---").join("|")}|`);
for (const r of rows) console.log(`| ${columns.map((c) => c[1](r)).join(" | ")} |`);
