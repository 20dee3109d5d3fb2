// The picture of an instant is the live view's: each number in the colour of
// its node's radio state, dead nodes as black discs, the cloud where it was.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { STATE_COLORS, clearLabels, coloursIn, goTo, pixelAt, playerOnRun } from "./reference.mjs";

let page, ref, close;

before(async () => {
  // Few nodes, so that most numbers stand clear of each other; long enough for deaths.
  ({ page, ref, close } = await playerOnRun(["-nox", "-n", "40", "-cloud_d", "2", "-N", "12000", "-seed", "7"], "t.csv"));
});

after(() => close?.());

test("every clear number has the colour of its node's state, at instants across the run", async () => {
  const seen = new Set();
  // Fixed instants, and for each state the instant after a node entered it (and stayed in it).
  const instants = new Set([0, 1, 150, 900, 2333]);
  const changes = ref.of("state");
  for (const name of Object.keys(STATE_COLORS)) {
    const entry = changes.find((e, k) => e.instant > 100 && e.info.endsWith(`>${name}`) &&
      !changes.slice(k + 1).some((f) => f.node === e.node && f.instant <= e.instant + 1));
    if (entry) instants.add(entry.instant + 1);
  }
  for (const t of [...instants].sort((a, b) => a - b)) {
    await goTo(page, t);
    const nodes = clearLabels(ref, t);
    assert.ok(nodes.length >= 5, `only ${nodes.length} clear numbers at instant ${t}`);
    const found = await coloursIn(page, nodes.map((v) => ref.labelBox(v)));
    nodes.forEach((v, k) => {
      const state = ref.state(v, t);
      seen.add(state);
      assert.deepEqual(found[k], [STATE_COLORS[state]], `node ${v} at instant ${t} is ${state}`);
    });
  }
  assert.ok(seen.size >= 4, `the instants show too few states: ${[...seen]}`);
});

test("dead nodes are black discs of radius 10 and the cloud a red disc at the previous centre", async () => {
  const t = ref.of("death")[Math.floor(ref.of("death").length / 2)].instant + 1;
  await goTo(page, t);
  const [cx, cy] = ref.cloudCentre(t);
  const cloud = [Math.trunc(cx), ref.height - 1 - Math.trunc(cy)];
  const underCloud = (x, y) => Math.hypot(x - cloud[0], y - cloud[1]) <= ref.cloudRadius + 1;
  const liveLabelNear = (v) => {
    const [x, y] = ref.pixel(v);
    return Array.from({ length: ref.nodes }, (_, w) => w).some((w) => {
      const b = ref.labelBox(w);
      return !ref.dead(w, t) && b.x < x + 10 && x - 10 < b.x + b.w && b.y < y + 10 && y - 10 < b.y + b.h;
    });
  };
  let checked = 0;
  for (let v = 0; v < ref.nodes; v++) {
    const [x, y] = ref.pixel(v);
    if (!ref.dead(v, t) || underCloud(x, y) || underCloud(x + 10, y) || liveLabelNear(v)) continue;
    // A dead node drawn later erases its links in white, across the discs at their other ends.
    if (ref.neighbours[v].some((w) => w > v && ref.dead(w, t))) continue;
    const black = await page.evaluate(([x, y]) => {
      const d = document.getElementById("field").getContext("2d").getImageData(x - 8, y - 8, 17, 17).data;
      let n = 0, all = 0;
      for (let k = 0; k < d.length; k += 4) {
        const dx = (k / 4) % 17 - 8, dy = Math.floor(k / 4 / 17) - 8;
        if (dx * dx + dy * dy > 64) continue;
        all++;
        if (d[k] + d[k + 1] + d[k + 2] === 0) n++;
      }
      return n / all;
    }, [x, y]);
    assert.ok(black >= 0.9, `node ${v} (dead): ${black} of its disc is black`);
    checked++;
  }
  assert.ok(checked >= 3, `only ${checked} dead nodes away from the cloud`);
  if (cloud[0] >= 0 && cloud[0] < ref.width && cloud[1] >= 0 && cloud[1] < ref.height) {
    assert.equal(await pixelAt(page, cloud[0], cloud[1]), 0xff0000, "the cloud's centre");
  }
  // The instant's own death is not in its picture yet: the live view draws before the nodes run.
  const death = ref.of("death")[0];
  await goTo(page, death.instant);
  const [x, y] = ref.pixel(death.node);
  assert.notEqual(await pixelAt(page, x + 8, y), 0x000000, `node ${death.node} dies during instant ${death.instant}`);
  await goTo(page, death.instant + 1);
  assert.equal(await pixelAt(page, x + 8, y), 0x000000, `node ${death.node} after instant ${death.instant}`);
});

test("instant 0 shows the cloud at the origin, as the live view's first picture does", async () => {
  await goTo(page, 0);
  assert.equal(await pixelAt(page, 2, ref.height - 3), 0xff0000);
  await goTo(page, 1);
  assert.equal(await pixelAt(page, 2, ref.height - 3), 0xffffff);
});
