// The controls: the slider, the instant box, stepping with the keys and the
// buttons, playing, and the counters and node panel that follow the instant.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { goTo, pictureDigest, playerOnRun } from "./reference.mjs";

let page, ref, close;

before(async () => {
  ({ page, ref, close } = await playerOnRun(["-nox", "-n", "60", "-N", "9000", "-seed", "3"], "t.csv.gz"));
});

after(() => close?.());

const shown = () => page.evaluate(() => Number(document.getElementById("timeline").value));
const text = (id) => page.textContent(`#${id}`);

/// An instant whose picture differs from the one before: a node changed state in the instant before it.
function changingInstant(from) {
  return ref.of("state").find((e) => e.instant >= from).instant + 1;
}

test("the slider jumps to an instant: the counters and the picture are those of that instant", async () => {
  const t = changingInstant(5000);
  await page.$eval("#timeline", (el, t) => {
    el.value = String(t);
    el.dispatchEvent(new Event("input", { bubbles: true }));
  }, t);
  assert.equal(await text("c-instant"), String(t));
  assert.equal(await page.inputValue("#instant"), String(t));
  assert.equal(await text("c-live"), String(ref.liveNodes(t)));
  assert.equal(await text("c-sent"), String(ref.before(t, "alert").length));
  assert.equal(await text("c-consumed"), String(ref.before(t, "consume").length));
  assert.equal(await text("c-frames"), String(ref.framesOnAir(t)));
  const jumped = await pictureDigest(page);

  // The same picture when the instant is reached by steps from either side, through snapshots and back.
  await goTo(page, t - 3);
  for (let k = 0; k < 3; k++) await page.keyboard.press("ArrowRight");
  assert.equal(await shown(), t);
  assert.equal(await pictureDigest(page), jumped);
  await page.keyboard.press("End");
  assert.equal(await shown(), Number(await page.getAttribute("#timeline", "max")));
  await goTo(page, t + 2);
  await page.click("#back");
  await page.keyboard.press("ArrowLeft");
  assert.equal(await shown(), t);
  assert.equal(await pictureDigest(page), jumped);
  await page.keyboard.press("ArrowLeft");
  assert.notEqual(await pictureDigest(page), jumped, `the picture of ${t - 1} is not that of ${t}`);
  await page.click("#forward");
  assert.equal(await pictureDigest(page), jumped);
  await page.keyboard.press("Shift+ArrowLeft");
  assert.equal(await shown(), t - 100);
  await page.keyboard.press("Home");
  assert.equal(await shown(), 0);
  await page.keyboard.press("ArrowLeft");
  assert.equal(await shown(), 0, "no instant before 0");
});

test("play runs the instants forward at the chosen speed until paused", async () => {
  await goTo(page, 100);
  await page.keyboard.press("+");
  assert.equal(await page.inputValue("#speed"), "500");
  await page.keyboard.press("-");
  await page.keyboard.press("-");
  assert.equal(await page.inputValue("#speed"), "100");
  await page.keyboard.press(" ");
  await page.waitForFunction(() => Number(document.getElementById("timeline").value) > 120);
  await page.keyboard.press(" ");
  const stopped = await shown();
  await page.waitForTimeout(200);
  assert.equal(await shown(), stopped, "paused");
  assert.equal(await text("c-instant"), String(stopped));
});

test("the node panel shows a clicked node's state, next hop and last events at the instant shown", async () => {
  const t = changingInstant(3000);
  await goTo(page, t);
  const v = ref.before(t, "route").map((e) => e.node).find((w) => w !== 1 && !ref.dead(w, t));
  const [x, y] = ref.pixel(v);
  const box = await page.locator("#field").boundingBox();
  await page.mouse.click(box.x + x + 4, box.y + y - 5);
  const panel = await text("inspector");
  assert.match(panel, new RegExp(`^node${v}`));
  assert.match(panel, new RegExp(`state${ref.state(v, t)}`));
  assert.match(panel, new RegExp(`next hop${ref.nextHop(v, t)}`));
  assert.match(panel, /energynot in this trace/);
  const last = ref.events.filter((e) => e.node === v && e.instant < t).pop();
  assert.ok(panel.includes(`${last.instant}${last.event}`), `last event ${last.instant},${last.event} in ${panel}`);
  // The panel follows the instant.
  await page.keyboard.press("Home");
  assert.match(await text("inspector"), /stateVeille/);
  await page.mouse.move(box.x + box.width + 50, box.y);
  await page.keyboard.press("Escape");
  assert.match(await text("inspector"), /Hover over a node/);
});
