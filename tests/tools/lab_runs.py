"""Runs of quorvel-lab made once for the tools' tests, and fabricated
metrics documents for the cases a real run cannot pick."""

import json
import os
import subprocess
import tempfile
from pathlib import Path

_made = {}


def lab_run(*options):
    """The metrics document and the gzip-compressed trace of one quorvel-lab
    run with `options`, made on first use: (metrics path, trace path)."""
    if options not in _made:
        directory = Path(tempfile.mkdtemp(prefix="quorvel-tools-"))
        metrics, trace = directory / "metrics.json", directory / "trace.csv.gz"
        subprocess.run([os.environ["QUORVEL_LAB"], "-nox", "-noprogress", *options, "-metrics", str(metrics),
                        "-trace", str(trace)], check=True, stdout=subprocess.DEVNULL)
        _made[options] = (metrics, trace)
    return _made[options]


def lab_sweep(directory, *options):
    """Makes a sweep with quorvel-lab -sweep ... -out DIRECTORY/study, two
    runs at a time: the sweep's directory."""
    study = Path(directory) / "study"
    subprocess.run([os.environ["QUORVEL_LAB"], *options, "-jobs", "2", "-noprogress", "-out", str(study)], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return study


# A run with alerts delivered over several hops and nodes that die.
BUSY = ("-n", "60", "-t", "200", "-N", "6000")


def document(parameters=None, **values):
    """A metrics document of the lab's shape; `values` set fields by dotted
    names ("alerts.consumed": 3 as alerts__consumed=3)."""
    doc = {
        "parameters": {"nb_nodes": 100, "size_x": 300, "size_y": 300, "range": 50.0, "cloud_range": 100.0,
                       "nb_instants": 1000, "cloud": True, "graphics": False, "density": 10, "cloud_density": None,
                       "seed": 4, **(parameters or {})},
        "instants": 1000, "exit_status": 0,
        "alerts": {"sent": 0, "consumed": 0, "delivery_ratio": None, "latency": None, "hops": None},
        "energy": {"deaths": 0, "first_death": None, "remaining": {"min": 1.0, "mean": 1.0, "max": 1.0}},
        "radio_time": {"Veille": 1000},
        "time_series": {"every": 1000, "samples": [{"instants": 0, "live_nodes": 100, "mean_energy": 5,
                                                    "alerts_sent": 0, "alerts_consumed": 0}]},
    }
    for name, value in values.items():
        *path, last = name.split("__")
        place = doc
        for key in path:
            place = place[key]
        place[last] = value
    return doc


def write_runs(directory, documents):
    """Each document as DIRECTORY/run-K/metrics.json."""
    for k, doc in enumerate(documents):
        run = Path(directory) / f"run-{k}"
        run.mkdir(parents=True)
        (run / "metrics.json").write_text(json.dumps(doc))
