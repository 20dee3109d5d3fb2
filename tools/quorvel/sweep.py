"""Many runs at once: their metrics flattened into one table, and the
mean, standard deviation and 95% confidence interval per point."""

import math
from pathlib import Path

import pandas as pd

from .metrics import flatten_metrics, read_metrics


class SweepError(ValueError):
    """Runs that cannot be read or summarized as a sweep."""


# What a point is repeated over.
SEED = "seed"
# The columns of a summary besides the swept parameters, as the lab's
# sweeps write summary.csv (docs/sweeps.md).
SUMMARY_COLUMNS = ["metric", "n", "mean", "sd", "ci95_low", "ci95_high"]

# Student's t at 97.5% for 1 to 30 degrees of freedom.
_T_975 = [12.7062, 4.3027, 3.1824, 2.7764, 2.5706, 2.4469, 2.3646, 2.3060, 2.2622, 2.2281, 2.2010, 2.1788,
          2.1604, 2.1448, 2.1314, 2.1199, 2.1098, 2.1009, 2.0930, 2.0860, 2.0796, 2.0739, 2.0687, 2.0639,
          2.0595, 2.0555, 2.0518, 2.0484, 2.0452, 2.0423]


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
    """One row per run: its parameters (named as the metrics name them) and
    every flattened metric (`flatten_metrics`, without the run's record), and
    `run`, the metrics file's path. Each source is a metrics file or a
    directory, searched for metrics.json files at any depth (a sweep's
    directory), else for *.json files in it. The parameters' names, in the
    metrics' order, are in `runs.attrs["parameters"]`."""
    rows, parameters = [], {}
    for path in _metrics_files(sources):
        metrics = read_metrics(path)
        parameters.update(dict.fromkeys(metrics["parameters"]))
        flat = flatten_metrics({k: v for k, v in metrics.items() if k != "run"})
        row = {key.removeprefix("parameters."): value for key, value in flat.items()}
        row["run"] = str(path)
        rows.append(row)
    if not rows:
        raise SweepError("no runs to read")
    runs = pd.DataFrame(rows)
    runs.attrs["parameters"] = list(parameters)
    return runs


def swept_parameters(runs):
    """The parameters that vary from run to run, the seed left out, in the
    metrics' order; one that those before it determine (the range derived
    from the number of nodes, size_y set with size_x by -t, a time-out
    derived from the preamble) is left out."""
    swept = []
    for name in runs.attrs.get("parameters", []):
        if name == SEED or name not in runs or runs[name].nunique(dropna=False) < 2:
            continue
        if swept and (runs.groupby(swept, dropna=False)[name].nunique(dropna=False) <= 1).all():
            continue
        swept.append(name)
    return swept


def summarize(runs, by=None):
    """Per point (each combination of the `by` columns, the swept parameters
    by default) and metric: `n` (the runs that have a value), `mean`, `sd`
    (the sample's, n - 1), and the 95% confidence interval of the mean,
    `ci95_low` to `ci95_high`, from Student's t: the columns of the lab's
    summary.csv. A point of one run has no sd and no interval."""
    by = list(swept_parameters(runs) if by is None else by)
    unknown = [b for b in by if b not in runs]
    if unknown:
        raise SweepError(f"no parameter or metric named {', '.join(unknown)}")
    not_metrics = set(runs.attrs.get("parameters", [])) | {SEED, "run"}
    metrics = [c for c in runs.columns if c not in not_metrics and c not in by]
    long = runs.melt(id_vars=by, value_vars=metrics, var_name="metric", value_name="value") if by else \
        runs[metrics].melt(var_name="metric", value_name="value")
    groups = long.groupby(by + ["metric"], sort=True, dropna=False)["value"]
    summary = groups.agg(n="count", mean="mean", sd="std").reset_index()
    half = summary["sd"] / summary["n"].pow(0.5) * summary["n"].map(lambda n: t_975(int(n) - 1))
    summary["ci95_low"] = summary["mean"] - half
    summary["ci95_high"] = summary["mean"] + half
    return summary


def read_summary(source, also_by=None):
    """The summary of a sweep: a summary.csv as it is (the lab's, or one
    written from `summarize`); for a directory, its summary.csv if it has one
    (a sweep's -out directory), else `summarize` of its runs, by the swept
    parameters and `also_by` if given."""
    source = Path(source)
    if source.is_dir() and (source / "summary.csv").is_file():
        source = source / "summary.csv"
    if source.is_file() and source.suffix == ".csv":
        summary = pd.read_csv(source)
        missing = [c for c in SUMMARY_COLUMNS if c not in summary]
        if missing:
            raise SweepError(f"{source}: not a sweep's summary (no {', '.join(missing)} column)")
        return summary
    runs = read_sweep(source)
    by = swept_parameters(runs)
    return summarize(runs, by=by + [also_by] if also_by and also_by not in by else by)
