// The page that quorvel-lab -player writes plays its run by itself, as the
// player does with the run's trace file; a file that is no trace is refused.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { writeFileSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { gzipSync } from "node:zlib";
import { launch, openPlayer } from "./browser.mjs";
import { Reference, goTo, lab, openTrace, pageUrl, pictureDigest, scratch } from "./reference.mjs";

let browser, files;

before(async () => {
  files = scratch();
  lab(["-nox", "-n", "50", "-N", "6000", "-energy-every", "500", "-trace", "t.csv", "-player", "run.html"], files.dir);
  browser = await launch();
});

after(async () => {
  await browser?.close();
  files?.remove();
});

test("the page written by -player opens its run and shows the same pictures as the trace file", async () => {
  const ref = new Reference(join(files.dir, "t.csv"));
  const own = await openPlayer(browser, `file://${join(files.dir, "run.html")}`);
  await own.waitForFunction(() => !document.getElementById("field").hidden);
  assert.match(await own.textContent("#source"), new RegExp(`^the run's trace: ${ref.events.length} events`));
  assert.equal(await own.getAttribute("#timeline", "max"), "6000");

  const player = await openPlayer(browser, pageUrl());
  await openTrace(player, join(files.dir, "t.csv"));
  for (const t of [0, 2500, 6000]) {
    await goTo(own, t);
    await goTo(player, t);
    assert.equal(await pictureDigest(own), await pictureDigest(player), `instant ${t}`);
  }
  assert.deepEqual(own.errors, []);
});

test("a file that is not a whole trace is refused with a message that says why", async () => {
  const page = await openPlayer(browser, pageUrl());
  const trace = readFileSync(join(files.dir, "t.csv"));
  const cases = [
    ["notes.csv", Buffer.from("hello\n"), /Cannot open notes\.csv: line 1: not a Quorvel trace/],
    ["cut.csv.gz", gzipSync(trace).subarray(0, 5000), /Cannot open cut\.csv\.gz: /],
    ["huge.csv", Buffer.from(`${trace.toString("latin1").split("\n")[0]}\n0,param,,,,,size_x=100000\n`),
      /Cannot open huge\.csv: its picture, 100050 x 650 pixels, is larger than a browser can draw/],
    ["bad.csv", Buffer.concat([trace.subarray(0, 2000), Buffer.from("\n12,state,3,,,,Veille>Nowhere\n")]),
      /line \d+: expected Old>New radio states: "12,state,3,,,,Veille>Nowhere"/],
  ];
  for (const [name, bytes, message] of cases) {
    writeFileSync(join(files.dir, name), bytes);
    await openTrace(page, join(files.dir, name));
    assert.match(await page.textContent("#message"), message, name);
    assert.equal(await page.isHidden("#field"), true, name);
  }
  // A good trace after a bad one opens as usual.
  await openTrace(page, join(files.dir, "t.csv"));
  assert.equal(await page.isHidden("#field"), false);
});

test("the node panel takes energy from the energy lines, and shows what it does not know as text", async () => {
  const page = await openPlayer(browser, pageUrl());
  const ref = new Reference(join(files.dir, "t.csv"));
  const energyOf = async (v) => {
    await page.evaluate((v) => window.quorvelPlayer.inspect(v), v);
    return /energy(.*?)next hop/.exec(await page.textContent("#inspector"))[1];
  };
  await openTrace(page, join(files.dir, "t.csv"));
  await goTo(page, 0);
  assert.equal(await energyOf(5), "not reported yet");
  for (const [t, written] of [[1, 0], [1000, 500], [1001, 1000]]) {
    await goTo(page, t);
    const line = ref.before(t, "energy", 5).pop();
    assert.equal(line.instant, written);
    assert.equal(Number(await energyOf(5)), Number(line.info.split(" ")[0]), `instant ${t}`);
  }

  const lines = readFileSync(join(files.dir, "t.csv"), "latin1").split("\n");
  const at = lines.findIndex((l) => l.startsWith("1000,"));
  lines.splice(at, 0, "999,something_new,5,,,,whatever it says", "999,rx_fail,5,,,,<b>new</b>");
  writeFileSync(join(files.dir, "later.csv"), lines.join("\n"));
  await openTrace(page, join(files.dir, "later.csv"));
  await goTo(page, 1000);
  await energyOf(5);
  assert.match(await page.textContent("#inspector"), /999rx_fail<b>new<\/b>/);
  assert.equal(await page.locator("#inspector b").count(), 0);
});
