// The player's picture of the end of a run against quorvel-lab -snapshot's
// picture of the same run (cairo): the same pixels everywhere but in the
// numbers, whose fonts differ, and numbers of the same colours.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { launch, openPlayer } from "./browser.mjs";
import { Reference, STATE_COLORS, clearLabels, goTo, lab, openTrace, pageUrl, scratch } from "./reference.mjs";

let browser, files;

before(async () => {
  files = scratch();
  browser = await launch();
});

after(async () => {
  await browser?.close();
  files?.remove();
});

/// Pixels of the two pictures that differ outside the numbers' boxes, and
/// the state colours inside the boxes of the numbers that stand clear.
async function compare(page, ref, t, snapshot, shot) {
  const boxes = [];
  for (let v = 0; v < ref.nodes; v++) {
    if (ref.dead(v, t)) continue;
    const [x, y] = ref.pixel(v);
    // Room for a font a little larger than the window's.
    boxes.push({ x: x - 2, y: y - 15, w: 8 * String(v).length + 5, h: 19, clear: false, v });
  }
  for (const v of clearLabels(ref, t, 5)) boxes.find((b) => b.v === v).clear = true;
  return page.evaluate(async ([snapshot, shot, boxes, colours]) => {
    const pixelsOf = async (base64) => {
      const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
      const image = await createImageBitmap(new Blob([bytes], { type: "image/png" }));
      const canvas = new OffscreenCanvas(image.width, image.height);
      const ctx = canvas.getContext("2d");
      ctx.drawImage(image, 0, 0);
      const d = ctx.getImageData(0, 0, image.width, image.height).data;
      return { width: image.width, height: image.height, at: (x, y) => {
        const k = 4 * (y * image.width + x);
        return (d[k] << 16) | (d[k + 1] << 8) | d[k + 2];
      } };
    };
    const a = await pixelsOf(snapshot), b = await pixelsOf(shot);
    if (a.width !== b.width || a.height !== b.height) return { sizes: [a.width, a.height, b.width, b.height] };
    const inBox = new Uint8Array(a.width * a.height);
    for (const box of boxes) {
      for (let y = Math.max(0, box.y); y < Math.min(a.height, box.y + box.h); y++) {
        for (let x = Math.max(0, box.x); x < Math.min(a.width, box.x + box.w); x++) inBox[y * a.width + x] = 1;
      }
    }
    const differ = {};
    let compared = 0;
    for (let y = 0; y < a.height; y++) {
      for (let x = 0; x < a.width; x++) {
        if (inBox[y * a.width + x]) continue;
        compared++;
        const pa = a.at(x, y), pb = b.at(x, y);
        if (pa !== pb) {
          const key = `${pa.toString(16)} / ${pb.toString(16)}`;
          differ[key] = (differ[key] ?? 0) + 1;
        }
      }
    }
    const coloursIn = (p, box) => {
      const found = new Set();
      for (let y = box.y; y < box.y + box.h; y++) {
        for (let x = box.x; x < box.x + box.w; x++) if (colours.includes(p.at(x, y))) found.add(p.at(x, y));
      }
      return [...found].sort();
    };
    const labels = boxes.filter((box) => box.clear).map((box) => [box.v, coloursIn(a, box), coloursIn(b, box)]);
    return { compared, differ, labels };
  }, [snapshot, shot, boxes, Object.values(STATE_COLORS)]);
}

const runs = [
  ["the default network", ["-nox", "-N", "3000"]],
  ["a network in which most nodes have died", ["-nox", "-n", "80", "-N", "8000", "-seed", "5"]],
  ["no cloud", ["-nox", "-noc", "-n", "200", "-N", "4000", "-seed", "9"]],
];

for (const [name, args] of runs) {
  test(`the end of a run shows -snapshot's picture: ${name}`, async () => {
    const stem = join(files.dir, name.replaceAll(" ", "-"));
    lab([...args, "-trace", `${stem}.csv`, "-snapshot", `${stem}.png`], files.dir);
    const ref = new Reference(`${stem}.csv`);
    const page = await openPlayer(browser, pageUrl());
    await openTrace(page, `${stem}.csv`);
    const end = Number(await page.getAttribute("#timeline", "max"));
    await goTo(page, end);
    const shot = (await page.locator("#field").screenshot()).toString("base64");
    const result = await compare(page, ref, end, readFileSync(`${stem}.png`).toString("base64"), shot);
    assert.equal(result.sizes, undefined, `picture sizes ${result.sizes}`);
    assert.ok(result.compared > 0.5 * ref.width * ref.height, `only ${result.compared} pixels outside the numbers`);
    assert.deepEqual(result.differ, {}, "pixels that differ (snapshot / player)");
    assert.ok(result.labels.length >= 3, `only ${result.labels.length} numbers stand clear`);
    for (const [v, fromSnapshot, fromPlayer] of result.labels) assert.deepEqual(fromPlayer, fromSnapshot, `node ${v}`);
    await page.close();
  });
}
