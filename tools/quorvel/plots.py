"""The figures of quorvel-plot, as matplotlib figures (no display needed)."""

from pathlib import Path

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402  (after the back-end is chosen)
from matplotlib.ticker import MaxNLocator  # noqa: E402

from .metrics import radio_time, time_series  # noqa: E402
from .palette import state_colors  # noqa: E402
from .sweep import SUMMARY_COLUMNS  # noqa: E402
from .trace import alert_journeys  # noqa: E402

# The sweep's figure: each metric, with its title and the unit on its axis.
SWEEP_METRICS = {
    "alerts.delivery_ratio": ("Alert delivery ratio", "alerts consumed / alerts sent"),
    "alerts.latency.mean": ("Mean latency of a delivered alert", "instants"),
    "alerts.hops.mean": ("Mean hops of a delivered alert", "transmissions"),
    "alerts.sent": ("Alerts sent", "alerts"),
    "alerts.consumed": ("Alerts consumed by the sink", "alerts"),
    "energy.deaths": ("Dead nodes at the end", "nodes"),
    "energy.first_death": ("First death", "instant"),
    "energy.last_death": ("Last death", "instant"),
    "instants": ("Length of the run", "instants"),
    "flood.nodes_reached": ("Nodes that the interest reached", "nodes"),
    "energy.remaining.mean": ("Mean energy left at the end", "energy units"),
    "mac.rx_fail.collision": ("Receptions lost to collisions", "receptions"),
}

# How a swept parameter reads on an axis.
PARAMETER_LABELS = {
    "nb_nodes": "number of nodes",
    "size_x": "field side (field units)",
    "size_y": "field height (field units)",
    "density": "mean neighbours per node (-D)",
    "range": "radio range (field units)",
    "cloud_density": "mean nodes under the cloud (-cloud_d)",
    "cloud_range": "cloud radius (field units)",
    "nb_instants": "run length (instants)",
    "preamble_length": "preamble length (instants)",
    "period": "duty-cycle period (instants)",
    "listen_window": "listening window (instants)",
    "initial_energy": "initial energy (energy units)",
}


def run_label(path):
    """A run's name in legends: its file's stem, or its directory's name for
    a file called metrics.json."""
    path = Path(path)
    return path.parent.name if path.stem == "metrics" and path.parent.name else path.stem


def _over_time(axes, runs, column, ylabel, title):
    for label, metrics in runs:
        series = time_series(metrics)
        axes.plot(series.index, series[column], label=label)
    axes.set(title=title, xlabel="instant", ylabel=ylabel)
    axes.grid(alpha=0.3)


def _alerts(axes, runs):
    for (label, metrics), colour in zip(runs, plt.rcParams["axes.prop_cycle"].by_key()["color"] * 10):
        series = time_series(metrics)
        axes.plot(series.index, series["alerts_sent"], color=colour, label=f"{label}: sent")
        axes.plot(series.index, series["alerts_consumed"], color=colour, linestyle="--",
                  label=f"{label}: consumed")
    axes.set(title="Alerts sent and consumed by the sink", xlabel="instant", ylabel="alerts (cumulative)")
    axes.grid(alpha=0.3)
    axes.legend(fontsize="small")


def _latency(axes, runs, traces):
    if traces:
        journeys = [(label, alert_journeys(trace)["latency"]) for (label, _), trace in zip(runs, traces)]
        journeys = [(label, latency) for label, latency in journeys if len(latency)]
        if journeys:
            axes.hist([latency for _, latency in journeys], bins=20, label=[label for label, _ in journeys])
            axes.yaxis.set_major_locator(MaxNLocator(integer=True))
            axes.legend(fontsize="small")
        axes.set(title="Latency of the delivered alerts", xlabel="latency (instants)", ylabel="alerts")
        return
    # Without the traces, the five numbers that the metrics keep.
    stats = [(label, m["alerts"]["latency"]) for label, m in runs if m["alerts"]["latency"]]
    if stats:
        axes.bxp([{"label": label, "whislo": s["min"], "q1": s["median"], "med": s["median"], "q3": s["p95"],
                   "whishi": s["max"], "mean": s["mean"], "fliers": []} for label, s in stats], showmeans=True, vert=False)
    axes.set(title="Latency of the delivered alerts\n(min, median to 95th percentile, max, mean ▲)",
             xlabel="latency (instants)")
    axes.text(0.99, 0.02, "give --trace for a histogram", transform=axes.transAxes, ha="right", va="bottom",
              fontsize="small", color="0.4")


def _radio_time(axes, runs):
    colours = state_colors()
    states = list(colours)
    width = 0.8 / len(runs)
    for i, (label, metrics) in enumerate(runs):
        time = radio_time(metrics).reindex(states, fill_value=0)
        share = 100.0 * time / time.sum()
        positions = [s + (i - (len(runs) - 1) / 2) * width for s in range(len(states))]
        bars = axes.barh(positions, share, height=width, color=[colours[s] for s in states], edgecolor="0.2",
                         linewidth=0.5, hatch=["", "//", "..", "xx", "\\\\"][i % 5], label=label)
        axes.bar_label(bars, [f"{v:.2g}%" if v > 0 else "" for v in share], padding=2, fontsize="x-small")
    axes.set_yticks(range(len(states)), states, fontsize="small")
    axes.invert_yaxis()
    axes.set_xscale("log")
    axes.set_xlim(right=400)  # room for the label of the longest bar
    axes.set(title="Radio time by state", xlabel="share of the node-instants (%, log scale)")
    axes.grid(alpha=0.3, axis="x")
    if len(runs) > 1:
        axes.legend(fontsize="small")


def _key_figures(axes, runs):
    axes.axis("off")
    lines = []
    for label, m in runs:
        a, e, p = m["alerts"], m["energy"], m["parameters"]
        ratio = "n/a" if a["delivery_ratio"] is None else f"{a['delivery_ratio']:.0%}"
        median = "n/a" if not a["latency"] else f"{a['latency']['median']:g}"
        first = "none" if e["first_death"] is None else str(e["first_death"])
        lines += [f"{label}",
                  f"  {p['nb_nodes']} nodes, {m['instants']} instants, seed {p['seed']}",
                  f"  alerts delivered: {a['consumed']} of {a['sent']} ({ratio})",
                  f"  median latency: {median} instants",
                  f"  deaths: {e['deaths']} (first: {first})", ""]
    axes.text(0.0, 1.0, "\n".join(lines), va="top", family="monospace", fontsize="small",
              transform=axes.transAxes)
    axes.set_title("The runs")


def runs_figure(runs, traces=None):
    """Live nodes, mean energy and alerts over time, the latency of the
    delivered alerts and the radio time by state, for `runs`, a list of
    (label, metrics document); `traces`, if given, the runs' traces in the
    same order (for a histogram of the latencies)."""
    figure, grid = plt.subplots(2, 3, figsize=(16, 9), layout="constrained")
    _over_time(grid[0, 0], runs, "live_nodes", "live nodes", "Live nodes")
    grid[0, 0].legend(fontsize="small")
    _over_time(grid[0, 1], runs, "mean_energy", "mean energy left (energy units)",
               "Mean energy of the nodes (the sink left out)")
    _alerts(grid[0, 2], runs)
    _latency(grid[1, 0], runs, traces)
    _radio_time(grid[1, 1], runs)
    _key_figures(grid[1, 2], runs)
    figure.suptitle("Quorvel: " + ", ".join(label for label, _ in runs), fontsize="x-large")
    return figure


def sweep_figure(summary, x=None, metrics=None):
    """Each metric of `summary` (a table of `summarize`) against the swept
    parameter `x` (the first swept one by default), its mean with the 95%
    confidence interval of the mean as error bars; one line per value of any
    other swept parameter."""
    parameters = [c for c in summary.columns if c not in SUMMARY_COLUMNS]
    if not parameters:
        raise ValueError("the summary has no swept parameter: every run has the same parameters")
    x = x or parameters[0]
    if x not in parameters:
        raise ValueError(f"{x} is not a swept parameter of the summary (those are: {', '.join(parameters)})")
    others = [p for p in parameters if p != x]
    measured = set(summary.loc[summary["n"] > 0, "metric"])
    metrics = metrics or [m for m in SWEEP_METRICS if m in measured]
    if not metrics:
        raise ValueError("none of the metrics to plot is in the summary")
    columns = min(3, len(metrics))
    rows = -(-len(metrics) // columns)
    figure, grid = plt.subplots(rows, columns, figsize=(5.3 * columns, 3.9 * rows), layout="constrained",
                                squeeze=False)
    runs = summary["n"].max()
    # One colour per value of the other swept parameters, the same in every panel.
    cycle = plt.rcParams["axes.prop_cycle"].by_key()["color"]
    keys = list(summary[others].drop_duplicates().itertuples(index=False, name=None)) if others else [()]
    colour = {key: cycle[i % len(cycle)] for i, key in enumerate(sorted(keys))}
    for axes, metric in zip(grid.flat, metrics):
        points = summary[summary["metric"] == metric]
        if not others:
            groups = [((), points)]
        else:
            groups = points.groupby(others[0] if len(others) == 1 else others, dropna=False)
        groups = [(key, line[line["n"] > 0].sort_values(x)) for key, line in groups]
        groups = [(key, line) for key, line in groups if not line.empty]
        # Lines side by side, a little apart, so that their error bars do not hide each other.
        spread = (float(summary[x].max()) - float(summary[x].min())) * 0.012
        for i, (key, line) in enumerate(groups):
            at = line[x] + (i - (len(groups) - 1) / 2) * spread
            key = key if isinstance(key, tuple) else (key,)
            label = ", ".join(f"{p}={v:g}" if isinstance(v, float) else f"{p}={v}" for p, v in zip(others, key))
            # A point of one run has no interval.
            error = [(line["mean"] - line["ci95_low"]).fillna(0), (line["ci95_high"] - line["mean"]).fillna(0)]
            axes.errorbar(at, line["mean"], yerr=error, marker="o", capsize=4, label=label or None,
                          color=colour.get(key, cycle[i % len(cycle)]))
            for (_, point), point_at in zip(line[line["n"] < runs].iterrows(), at[line["n"] < runs]):
                axes.annotate(f"{point['n']:g} run{'s' if point['n'] != 1 else ''}", (point_at, point["mean"]),
                              textcoords="offset points", xytext=(6, 4), fontsize="x-small", color="0.35")
        title, unit = SWEEP_METRICS.get(metric, (metric, ""))
        axes.set(title=title, xlabel=PARAMETER_LABELS.get(x, x), ylabel=unit)
        axes.grid(alpha=0.3)
        if others:
            axes.legend(fontsize="small")
    for axes in list(grid.flat)[len(metrics):]:
        axes.axis("off")
    figure.suptitle(f"Quorvel sweep: mean over up to {runs} seeds per point, 95% confidence intervals",
                    fontsize="x-large")
    return figure

