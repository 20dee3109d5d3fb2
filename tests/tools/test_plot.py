"""quorvel-plot as a program, and what its figures show."""

import os
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

import quorvel
from lab_runs import BUSY, document, lab_run, lab_sweep, write_runs
from quorvel import plots

PLOT = os.environ["QUORVEL_PLOT"]


def plot(*arguments):
    return subprocess.run([sys.executable, PLOT, *arguments], capture_output=True, text=True)


class PlotProgram(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.metrics, cls.trace = lab_run(*BUSY)
        cls.other_metrics, cls.other_trace = lab_run("-n", "40", "-t", "200", "-N", "3000")
        cls.directory = tempfile.TemporaryDirectory()
        cls.out = Path(cls.directory.name)

    @classmethod
    def tearDownClass(cls):
        cls.directory.cleanup()

    def test_runs_and_sweeps_are_written_as_png_or_pdf(self):
        sweep = self.out / "sweep"
        write_runs(sweep, [document({"nb_nodes": n, "seed": s}, alerts__consumed=n // 10 + s)
                           for n in (50, 100) for s in (1, 2)])
        two = self.out / "two-parameters"
        write_runs(two, [document({"nb_nodes": n, "density": d, "seed": s}, alerts__consumed=n // d + s)
                         for n in (50, 100) for d in (5, 10) for s in (1, 2)])
        cases = [
            ("one run", ["-o", "one.png", str(self.metrics)], b"\x89PNG"),
            ("two runs with traces", ["-o", "two.pdf", str(self.metrics), str(self.other_metrics), "--trace",
                                      str(self.trace), "--trace", str(self.other_trace)], b"%PDF"),
            ("a sweep", ["-o", "sweep.png", "--sweep", str(sweep)], b"\x89PNG"),
            ("a sweep of two parameters", ["-o", "two.png", "--sweep", str(two), "--by", "density"], b"\x89PNG"),
            ("the lab's sweep, by its summary", ["-o", "lab.pdf", "--sweep", str(lab_sweep(
                self.out, "-sweep", "nb_nodes=30,40", "-seeds", "1:2", "-t", "200", "-N", "500"))], b"%PDF"),
        ]
        for name, arguments, signature in cases:
            with self.subTest(name):
                arguments[1] = str(self.out / arguments[1])
                result = plot(*arguments)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(result.stderr, "")
                self.assertEqual(Path(arguments[1]).read_bytes()[:len(signature)], signature)

    def test_what_cannot_be_plotted_is_refused_with_status_2(self):
        not_metrics = self.out / "not-metrics.json"
        not_metrics.write_text("[1, 2]")
        cases = [
            (["-o", "x.jpg", str(self.metrics)], "is neither"),
            (["-o", "x.png"], "give either metrics files or --sweep DIR"),
            (["-o", "x.png", str(self.metrics), "--trace", str(self.trace), "--trace", str(self.trace)],
             "2 traces for 1 runs"),
            (["-o", "x.png", str(not_metrics)], "not a metrics file"),
            (["-o", "x.png", str(self.out / "absent.json")], "absent.json"),
            (["-o", "x.png", "--sweep", str(self.out / "absent")], "absent"),
        ]
        for arguments, message in cases:
            with self.subTest(message):
                arguments[1] = str(self.out / arguments[1])
                result = plot(*arguments)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertIn(message, result.stderr)
                self.assertFalse(Path(arguments[1]).exists())


class Figures(unittest.TestCase):
    def test_every_panel_of_a_runs_figure_is_titled_and_its_axes_say_their_units(self):
        metrics, trace = lab_run(*BUSY)
        figure = plots.runs_figure([("busy", quorvel.read_metrics(metrics))], [quorvel.read_trace(trace)])
        panels = [a for a in figure.axes if a.axison]
        self.assertEqual(len(panels), 5)
        for axes in figure.axes:
            self.assertTrue(axes.get_title(), "a panel without a title")
        for axes in panels:
            self.assertTrue(axes.get_xlabel(), axes.get_title())
        over_time = [a for a in panels if a.get_xlabel() == "instant"]
        self.assertEqual(len(over_time), 3)
        histogram = next(a for a in panels if a.get_title().startswith("Latency"))
        heights = sum(patch.get_height() for patch in histogram.patches)
        self.assertEqual(heights, quorvel.read_metrics(metrics)["alerts"]["consumed"])

    def test_a_sweep_figure_draws_the_interval_of_each_point(self):
        with tempfile.TemporaryDirectory() as directory:
            write_runs(directory, [document({"nb_nodes": n, "seed": s}, alerts__consumed=c)
                                   for n, values in ((50, (1, 2, 3)), (100, (6, 8, 10))) for s, c in enumerate(values)])
            summary = quorvel.summarize(quorvel.read_sweep(directory))
        figure = plots.sweep_figure(summary, metrics=["alerts.consumed"])
        axes = figure.axes[0]
        self.assertEqual(axes.get_xlabel(), "number of nodes")
        self.assertEqual(axes.get_title(), "Alerts consumed by the sink")
        bars = axes.collections[0].get_segments()  # one vertical segment per point
        expected = summary[summary.metric == "alerts.consumed"].sort_values("nb_nodes")
        for segment, (_, point) in zip(bars, expected.iterrows()):
            self.assertAlmostEqual(segment[0][1], point.ci95_low)
            self.assertAlmostEqual(segment[1][1], point.ci95_high)
        with self.assertRaisesRegex(ValueError, "no swept parameter"):
            plots.sweep_figure(summary[summary.metric == "alerts.consumed"].drop(columns="nb_nodes"))


if __name__ == "__main__":
    unittest.main()
