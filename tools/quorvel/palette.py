"""The state colours, read from the one place that holds them for every
program: display/palette.hpp."""

import re
from pathlib import Path

_PALETTE = Path(__file__).resolve().parents[2] / "display" / "palette.hpp"


def state_colors(path=_PALETTE):
    """{"Veille": "#000000", ...}: each radio state's label colour, in the
    model's order of the states."""
    text = Path(path).read_text(encoding="utf-8")
    table = re.search(r"state_colors = \{\{(.*?)\}\};", text, re.S)
    entries = re.findall(r"\{radio_state::(\w+),\s*0x([0-9A-Fa-f]{6})\}", table.group(1)) if table else []
    if len(entries) != 10:
        raise RuntimeError(f"{path}: cannot read the ten state colours")
    return {name: "#" + hex_colour.lower() for name, hex_colour in entries}
