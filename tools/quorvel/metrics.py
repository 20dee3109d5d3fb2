"""The metrics file (docs/metrics.md): read, sampled over time, flattened."""

import json
from pathlib import Path

import pandas as pd


class MetricsError(ValueError):
    """A file that is not a metrics file of quorvel-lab."""


def read_metrics(path):
    """The metrics document at `path` as a dictionary; a MetricsError names
    the file when it is not JSON or lacks the sections the tools use."""
    try:
        with open(path, encoding="utf-8") as f:
            document = json.load(f)
    except (OSError, UnicodeDecodeError, json.JSONDecodeError) as e:
        raise MetricsError(f"{path}: not a readable metrics file ({e})") from e
    missing = [k for k in ("parameters", "alerts", "energy", "radio_time", "time_series")
               if not isinstance(document, dict) or k not in document]
    if missing:
        raise MetricsError(f"{path}: not a metrics file of quorvel-lab (no {', '.join(missing)})")
    return document


def time_series(metrics):
    """The samples as a DataFrame indexed by `instants`: live_nodes,
    mean_energy, alerts_sent, alerts_consumed."""
    return pd.DataFrame(metrics["time_series"]["samples"]).set_index("instants")


def radio_time(metrics):
    """Node-instants by radio state, in the model's order of the states."""
    return pd.Series(metrics["radio_time"], name="node-instants")


def flatten_metrics(metrics):
    """Every number of the document but the time series, as one flat
    dictionary with dotted names: {"parameters.nb_nodes": 500,
    "alerts.latency.mean": 705.5, ...}. Null values become NaN."""
    flat = {}

    def walk(prefix, value):
        if isinstance(value, dict):
            for key, inner in value.items():
                walk(f"{prefix}.{key}" if prefix else key, inner)
        elif value is None:
            flat[prefix] = float("nan")
        elif isinstance(value, (bool, int, float)):
            flat[prefix] = value

    walk("", {k: v for k, v in metrics.items() if k != "time_series"})
    return flat


def run_label(path, metrics):
    """A short name for a run in legends: the file's name without .json."""
    name = Path(path).name
    return name[:-5] if name.endswith(".json") else name
