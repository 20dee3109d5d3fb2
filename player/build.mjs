// Bundles the player into one self-contained page: node build.mjs [OUT.html]
// (default dist/quorvel-player.html). The page has an empty element
// `embedded-trace` into which `quorvel-lab -player` writes a run's trace.
// The colours come from display/palette.hpp, as the module "quorvel:palette".
import { build } from "esbuild";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { paletteModule } from "./palette.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const out = process.argv[2] ?? join(here, "dist", "quorvel-player.html");

const palette = {
  name: "quorvel-palette",
  setup(bundler) {
    bundler.onResolve({ filter: /^quorvel:palette$/ }, (args) => ({ path: args.path, namespace: "quorvel-palette" }));
    bundler.onLoad({ filter: /.*/, namespace: "quorvel-palette" }, () => ({ contents: paletteModule(), loader: "js" }));
  },
};

const result = await build({
  entryPoints: [join(here, "src", "main.js")],
  bundle: true,
  format: "iife",
  minify: true,
  target: "chrome110",
  write: false,
  legalComments: "none",
  plugins: [palette],
});
const script = result.outputFiles[0].text;
if (/<\/script/i.test(script)) throw new Error("the bundle holds </script, which would end the page's script early");
const template = readFileSync(join(here, "src", "page.html"), "utf8");
if (template.split("/*PLAYER*/").length !== 2) throw new Error("page.html must hold /*PLAYER*/ exactly once");
mkdirSync(dirname(out), { recursive: true });
writeFileSync(out, template.replace("/*PLAYER*/", () => script));
