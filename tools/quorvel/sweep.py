"""Many runs at once: their metrics flattened into one table, and the
mean, standard deviation and 95% confidence interval per point."""

import math
from pathlib import Path

import pandas as pd

from .metrics import flatten_metrics, read_metrics


class SweepError(ValueError):
    """Runs that cannot be read or summarized as a sweep."""


# The command line's parameters as the metrics name them, in the order in
# which a swept one is looked for; `seed` is what a point is repeated over.
_PARAMETERS = ["nb_nodes", "size_x", "size_y", "density", "range", "cloud_density", "cloud_range",
               "nb_instants", "cloud", "graphics"]
SEED = "seed"

# Student's t at 97.5% for 1 to 30 degrees of freedom.
_T_975 = [12.706, 4.303, 3.182, 2.776, 2.571, 2.447, 2.365, 2.306, 2.262, 2.228, 2.201, 2.179, 2.160, 2.145,
          2.131, 2.120, 2.110, 2.101, 2.093, 2.086, 2.080, 2.074, 2.069, 2.064, 2.060, 2.056, 2.052, 2.048,
          2.045, 2.042]


def t_975(degrees):
    """The 97.5% quantile of Student's t: two-sided 95% intervals."""
    if degrees < 1:
        return math.nan
    if degrees <= len(_T_975):
        return _T_975[degrees - 1]
    z = 1.959963984540054  # Cornish-Fisher expansion around the normal quantile
    return z + (z ** 3 + z) / (4 * degrees) + (5 * z ** 5 + 16 * z ** 3 + 3 * z) / (96 * degrees ** 2)


def _metrics_files(sources):
    files = []
    for source in sources:
        source = Path(source)
        if source.is_dir():
            found = sorted(source.glob("**/metrics.json")) or sorted(source.glob("*.json"))
            if not found:
                raise SweepError(f"{source}: no metrics.json in it or below it")
            files.extend(found)
        else:
            files.append(source)
    return files


def read_sweep(*sources):
    """One row per run: every flattened metric (`flatten_metrics`, the
    parameters without their "parameters." prefix) and `run`, the metrics
    file's path. Each source is a metrics file or a directory, searched for
    metrics.json files at any depth (else for *.json files in it)."""
    rows = []
    for path in _metrics_files(sources):
        flat = flatten_metrics(read_metrics(path))
        row = {key.removeprefix("parameters."): value for key, value in flat.items()}
        row["run"] = str(path)
        rows.append(row)
    if not rows:
        raise SweepError("no runs to read")
    return pd.DataFrame(rows)


def swept_parameters(runs):
    """The parameters that vary from run to run, the seed left out, in the
    command line's order; one that the others determine (the range derived
    from the number of nodes, size_y set with size_x by -t) is left out too."""
    swept = []
    for name in _PARAMETERS:
        if name not in runs or runs[name].nunique(dropna=False) < 2:
            continue
        if swept and (runs.groupby(swept, dropna=False)[name].nunique(dropna=False) <= 1).all():
            continue
        swept.append(name)
    return swept


def summarize(runs, by=None):
    """Per point (each combination of the `by` columns, the swept parameters
    by default) and metric: `runs` (how many gave a number), `mean`, `std`
    (the sample's, n - 1), and the 95% confidence interval of the mean,
    `ci95_low` to `ci95_high`, from Student's t. One row per point and
    metric; a point of one run has no std and no interval."""
    by = list(swept_parameters(runs) if by is None else by)
    unknown = [b for b in by if b not in runs]
    if unknown:
        raise SweepError(f"no parameter or metric named {', '.join(unknown)}")
    not_metrics = set(_PARAMETERS) | {SEED, "run"}
    metrics = [c for c in runs.columns if c not in not_metrics and c not in by]
    long = runs.melt(id_vars=by, value_vars=metrics, var_name="metric", value_name="value") if by else \
        runs[metrics].melt(var_name="metric", value_name="value")
    groups = long.groupby(by + ["metric"], sort=True, dropna=False)["value"]
    summary = groups.agg(runs="count", mean="mean", std="std").reset_index()
    half = summary["std"] / summary["runs"].pow(0.5) * summary["runs"].map(lambda n: t_975(int(n) - 1))
    summary["ci95_low"] = summary["mean"] - half
    summary["ci95_high"] = summary["mean"] + half
    return summary
