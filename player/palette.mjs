// The colours of the network's picture, read when the page is built from the
// one place that holds them for every program, display/palette.hpp: the
// page imports them from "quorvel:palette" (see build.mjs).
import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { STATE_NAMES } from "./src/trace.js";

export const PALETTE_HEADER = join(dirname(fileURLToPath(import.meta.url)), "..", "display", "palette.hpp");

/// { colors: {background: "#ffffff", link: ..., erased_link, dead_node, cloud, ...},
///   states: ["#000000", ...] } where states[k] colours the radio state STATE_NAMES[k].
export function readPalette(path = PALETTE_HEADER) {
  const text = readFileSync(path, "utf8");
  const colors = {};
  for (const [, name, value] of text.matchAll(/inline constexpr rgb (\w+) = (0x[0-9A-Fa-f]{6}|\w+);/g)) {
    colors[name] = value.startsWith("0x") ? `#${value.slice(2).toLowerCase()}` : colors[value];
    if (!colors[name]) throw new Error(`${path}: ${name} is ${value}, which names no colour before it`);
  }
  const table = text.match(/state_colors = \{\{([\s\S]*?)\}\};/)?.[1] ?? "";
  const entries = [...table.matchAll(/\{radio_state::(\w+),\s*0x([0-9A-Fa-f]{6})\}/g)];
  const names = entries.map(([, name]) => name);
  if (names.join() !== STATE_NAMES.join()) {
    throw new Error(`${path}: the state colours are for ${names.join(", ") || "no state"}, not the player's states in order`);
  }
  return { colors, states: entries.map(([, , hex]) => `#${hex.toLowerCase()}`) };
}

/// The palette as the source of an ES module.
export function paletteModule(path = PALETTE_HEADER) {
  const { colors, states } = readPalette(path);
  const exports = Object.entries(colors).map(([name, color]) => `export const ${name.toUpperCase()} = "${color}";`);
  return [...exports, `export const STATE_COLORS = ${JSON.stringify(states)};`].join("\n");
}
