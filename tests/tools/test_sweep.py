"""Runs flattened into one table, and their summary per point."""

import math
import tempfile
import unittest

import quorvel
from lab_runs import document, write_runs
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
        self.assertEqual(consumed.loc[50, "runs"], 3)
        self.assertAlmostEqual(consumed.loc[50, "mean"], 2.0)
        self.assertAlmostEqual(consumed.loc[50, "std"], 1.0)
        self.assertAlmostEqual(consumed.loc[50, "ci95_low"], 2.0 - 4.303 / math.sqrt(3))
        self.assertAlmostEqual(consumed.loc[50, "ci95_high"], 2.0 + 4.303 / math.sqrt(3))
        self.assertAlmostEqual(consumed.loc[100, "ci95_low"], 10.0)
        self.assertNotIn("seed", set(summary.metric))

    def test_a_metric_missing_from_some_runs_counts_only_those_that_have_it(self):
        runs = sweep_of([document({"seed": 1, "nb_nodes": 50}, energy__first_death=100),
                         document({"seed": 2, "nb_nodes": 50}),
                         document({"seed": 1, "nb_nodes": 80})])
        first = quorvel.summarize(runs).query("metric == 'energy.first_death'").set_index("nb_nodes")
        self.assertEqual(first.loc[50, "runs"], 1)
        self.assertEqual(first.loc[50, "mean"], 100)
        self.assertTrue(math.isnan(first.loc[50, "ci95_low"]))
        self.assertEqual(first.loc[80, "runs"], 0)

    def test_an_unknown_parameter_is_refused_by_name(self):
        runs = sweep_of([document({"seed": s}) for s in (1, 2)])
        with self.assertRaisesRegex(quorvel.SweepError, "preamble_length"):
            quorvel.summarize(runs, by=["preamble_length"])

    def test_student_quantiles_from_the_table_and_beyond_it(self):
        for degrees, quantile in ((1, 12.706), (9, 2.262), (30, 2.042), (40, 2.0211), (120, 1.9799), (10**6, 1.96)):
            with self.subTest(degrees=degrees):
                self.assertAlmostEqual(t_975(degrees), quantile, places=3)
        self.assertTrue(math.isnan(t_975(0)))


class SweepSources(unittest.TestCase):
    def test_a_directory_without_runs_is_an_error_that_names_it(self):
        with tempfile.TemporaryDirectory() as empty:
            with self.assertRaisesRegex(quorvel.SweepError, "no metrics.json"):
                quorvel.read_sweep(empty)


if __name__ == "__main__":
    unittest.main()
