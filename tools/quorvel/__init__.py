"""Reading Quorvel's lab files with pandas: traces, metrics and sweeps.

    from quorvel import read_trace, read_metrics, time_series, read_sweep, summarize, read_summary

Each function takes a path (str or pathlib.Path) and gives plain pandas
objects; nothing here depends on matplotlib.
"""

from .metrics import MetricsError, flatten_metrics, radio_time, read_metrics, time_series
from .palette import state_colors
from .sweep import SweepError, read_summary, read_sweep, summarize, swept_parameters
from .trace import alert_journeys, read_trace, trace_parameters

__all__ = [
    "MetricsError",
    "SweepError",
    "alert_journeys",
    "flatten_metrics",
    "radio_time",
    "read_metrics",
    "read_summary",
    "read_sweep",
    "read_trace",
    "state_colors",
    "summarize",
    "swept_parameters",
    "time_series",
    "trace_parameters",
]
