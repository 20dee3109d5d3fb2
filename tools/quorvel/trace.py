"""The event trace (docs/trace.md) as a DataFrame."""

import pandas as pd

# The identifier fields: integers where present, missing where empty.
_IDS = {"node": "Int64", "peer": "Int64", "frame": "Int64", "packet": "Int64"}


def read_trace(path):
    """The trace at `path` (plain CSV, or gzip-compressed if it ends in .gz),
    one row per event, in the order of the file. `info` stays text."""
    return pd.read_csv(path, dtype={**_IDS, "instant": "int64", "event": str, "info": str},
                       keep_default_na=False, na_values={c: [""] for c in _IDS})


def trace_parameters(trace):
    """The `param` lines as a dictionary of strings: {"nb_nodes": "500", ...}."""
    lines = trace.loc[trace.event == "param", "info"].str.split("=", n=1)
    return dict(lines.tolist())


def alert_journeys(trace):
    """One row per consumed alert: the instant it was raised, the instant the
    sink consumed it, its `latency` in instants and its `hops`, following the
    chain alert -> forward -> ... -> consume by packet id."""
    on_the_way = {}  # packet id -> (instant raised, transmissions so far)
    journeys = []
    for event, instant, packet, info in trace.loc[trace.event.isin(["alert", "forward", "consume"]),
                                                  ["event", "instant", "packet", "info"]].itertuples(index=False):
        if event == "alert":
            on_the_way[packet] = (instant, 1)
        elif event == "forward":
            start = on_the_way.pop(int(info), None)
            if start is not None:
                on_the_way[packet] = (start[0], start[1] + 1)
        else:
            start = on_the_way.pop(packet, None)
            if start is not None:
                journeys.append((start[0], instant, instant - start[0], start[1]))
    return pd.DataFrame(journeys, columns=["raised", "consumed", "latency", "hops"], dtype="int64")
