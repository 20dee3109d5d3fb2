"""Runs flattened into one table, and their summary per point."""

import math
import tempfile
import unittest

import quorvel
from lab_runs import document, lab_sweep, write_runs
from quorvel.sweep import t_975


def sweep_of(documents):
    directory = tempfile.TemporaryDirectory()
    write_runs(directory.name, documents)
    runs = quorvel.read_sweep(directory.name)
    directory.cleanup()
    return runs


class SweptParameters(unittest.TestCase):
    def test_only_the_parameters_that_vary_on_their_own_are_swept(self):
        cases = [
            ("the seed alone", [({"seed": s}, {}) for s in (1, 2)], []),
            ("nodes, with the range derived from them",
             [({"nb_nodes": n, "range": 500 / n, "cloud_range": 1000 / n, "seed": s}, {}) for n in (50, 100)
              for s in (1, 2)], ["nb_nodes"]),
            ("the side, setting both sizes", [({"size_x": t, "size_y": t}, {}) for t in (200, 300)], ["size_x"]),
            ("two at once", [({"nb_nodes": n, "cloud_density": d}, {}) for n in (50, 100) for d in (5.0, 9.0)],
             ["nb_nodes", "cloud_density"]),
        ]
        for name, runs, swept in cases:
            with self.subTest(name):
                self.assertEqual(quorvel.swept_parameters(sweep_of([document(p, **v) for p, v in runs])), swept)


class Summary(unittest.TestCase):
    def test_mean_standard_deviation_and_student_interval_per_point(self):
        runs = sweep_of([document({"nb_nodes": n, "seed": s}, alerts__consumed=c)
                         for n, values in ((50, (1, 2, 3)), (100, (10, 10))) for s, c in enumerate(values)])
        summary = quorvel.summarize(runs)
        consumed = summary[summary.metric == "alerts.consumed"].set_index("nb_nodes")
        self.assertEqual(list(consumed.index), [50, 100])
        self.assertEqual(consumed.loc[50, "n"], 3)
        self.assertAlmostEqual(consumed.loc[50, "mean"], 2.0)
        self.assertAlmostEqual(consumed.loc[50, "sd"], 1.0)
        self.assertAlmostEqual(consumed.loc[50, "ci95_low"], 2.0 - 4.3027 / math.sqrt(3))
        self.assertAlmostEqual(consumed.loc[50, "ci95_high"], 2.0 + 4.3027 / math.sqrt(3))
        self.assertAlmostEqual(consumed.loc[100, "ci95_low"], 10.0)
        self.assertNotIn("seed", set(summary.metric))

    def test_a_metric_missing_from_some_runs_counts_only_those_that_have_it(self):
        runs = sweep_of([document({"seed": 1, "nb_nodes": 50}, energy__first_death=100),
                         document({"seed": 2, "nb_nodes": 50}),
                         document({"seed": 1, "nb_nodes": 80})])
        first = quorvel.summarize(runs).query("metric == 'energy.first_death'").set_index("nb_nodes")
        self.assertEqual(first.loc[50, "n"], 1)
        self.assertEqual(first.loc[50, "mean"], 100)
        self.assertTrue(math.isnan(first.loc[50, "ci95_low"]))
        self.assertEqual(first.loc[80, "n"], 0)

    def test_an_unknown_parameter_is_refused_by_name(self):
        runs = sweep_of([document({"seed": s}) for s in (1, 2)])
        with self.assertRaisesRegex(quorvel.SweepError, "preamble_length"):
            quorvel.summarize(runs, by=["preamble_length"])

    def test_student_quantiles_from_the_table_and_beyond_it(self):
        for degrees, quantile in ((1, 12.706), (9, 2.262), (30, 2.042), (40, 2.0211), (120, 1.9799), (10**6, 1.96)):
            with self.subTest(degrees=degrees):
                self.assertAlmostEqual(t_975(degrees), quantile, places=3)
        self.assertTrue(math.isnan(t_975(0)))


class TheLabsSweep(unittest.TestCase):
    """A sweep made by quorvel-lab -sweep, read back and summarized here."""

    @classmethod
    def setUpClass(cls):
        cls.directory = tempfile.TemporaryDirectory()
        cls.study = lab_sweep(cls.directory.name, "-sweep", "nb_nodes=40,60", "-sweep", "preamble_length=52,104",
                              "-seeds", "1:3", "-t", "200", "-N", "6000")

    @classmethod
    def tearDownClass(cls):
        cls.directory.cleanup()

    def test_the_swept_parameters_are_found_and_their_derived_ones_left_out(self):
        runs = quorvel.read_sweep(self.study)
        self.assertEqual(len(runs), 12)
        # receive_timeout follows the preamble, range the number of nodes.
        self.assertEqual(sorted(quorvel.swept_parameters(runs)), ["nb_nodes", "preamble_length"])

    def test_the_summary_made_here_is_the_labs(self):
        by = ["nb_nodes", "preamble_length"]
        theirs = quorvel.read_summary(self.study)
        self.assertEqual(list(theirs.columns), by + quorvel.sweep.SUMMARY_COLUMNS)
        ours = quorvel.summarize(quorvel.read_sweep(self.study), by=by)
        both = theirs.merge(ours, on=by + ["metric"], suffixes=("", "_here"))
        self.assertGreater(len(both), 30)
        self.assertTrue((both["n"] == both["n_here"]).all())
        for column in ["mean", "sd", "ci95_low", "ci95_high"]:
            self.assertTrue((both[column].isna() == both[column + "_here"].isna()).all(), column)
        known = both.dropna(subset=["sd"])
        self.assertGreater(len(known), 20)
        for column, tolerance in (("mean", 1e-12), ("sd", 1e-12)):
            with self.subTest(column):
                self.assertLessEqual(((known[column + "_here"] - known[column]).abs()
                                      / known[column].abs().clip(lower=1e-9)).max(), tolerance)
        # Student's t to four decimals here: the half-widths agree to 1e-4.
        for side in ("ci95_low", "ci95_high"):
            with self.subTest(side):
                half_here = (known[side + "_here"] - known["mean_here"]).abs()
                half_there = (known[side] - known["mean"]).abs()
                self.assertLessEqual((half_here - half_there).abs().max(), 1e-4 * half_there.max() + 1e-12)


class SweepSources(unittest.TestCase):
    def test_a_directory_without_runs_is_an_error_that_names_it(self):
        with tempfile.TemporaryDirectory() as empty:
            with self.assertRaisesRegex(quorvel.SweepError, "no metrics.json"):
                quorvel.read_sweep(empty)


if __name__ == "__main__":
    unittest.main()
