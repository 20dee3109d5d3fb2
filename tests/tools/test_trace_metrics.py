"""The module's readings of a trace and a metrics file agree with each other."""

import json
import math
import tempfile
import unittest
from pathlib import Path

import quorvel
from lab_runs import BUSY, lab_run


class TraceAndMetricsOfOneRun(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        metrics_path, trace_path = lab_run(*BUSY)
        cls.metrics = quorvel.read_metrics(metrics_path)
        cls.trace = quorvel.read_trace(trace_path)

    def test_the_trace_keeps_its_texts_and_leaves_empty_identifiers_missing(self):
        t = self.trace
        self.assertEqual(list(t.columns), ["instant", "event", "node", "peer", "frame", "packet", "info"])
        self.assertEqual({str(t[c].dtype) for c in ["node", "peer", "frame", "packet"]}, {"Int64"})
        params = t[t.event == "param"]
        self.assertTrue(params.node.isna().all())
        self.assertEqual(quorvel.trace_parameters(t)["nb_nodes"], "60")
        self.assertEqual(quorvel.trace_parameters(t)["seed"], "4")
        self.assertIn("Veille>Reveil", set(t.loc[t.event == "state", "info"]))

    def test_alert_journeys_give_the_latency_and_hops_of_the_metrics(self):
        journeys = quorvel.alert_journeys(self.trace)
        alerts = self.metrics["alerts"]
        self.assertGreater(alerts["consumed"], 2)
        self.assertGreater(journeys.hops.max(), 1, "a run with forwarded alerts")
        self.assertEqual(len(journeys), alerts["consumed"])
        for column, stats in (("latency", alerts["latency"]), ("hops", alerts["hops"])):
            self.assertEqual(journeys[column].min(), stats["min"])
            self.assertEqual(journeys[column].max(), stats["max"])
            self.assertAlmostEqual(journeys[column].mean(), stats["mean"])
            self.assertAlmostEqual(journeys[column].quantile(0.95), stats["p95"])
        self.assertTrue((journeys.consumed - journeys.raised == journeys.latency).all())

    def test_the_time_series_is_sampled_every_period_up_to_the_end(self):
        series = quorvel.time_series(self.metrics)
        every = self.metrics["time_series"]["every"]
        self.assertEqual(list(series.columns), ["live_nodes", "mean_energy", "alerts_sent", "alerts_consumed"])
        self.assertEqual(list(series.index), list(range(0, 6001, every)))
        self.assertEqual(series.live_nodes.iloc[-1], 60 - self.metrics["energy"]["deaths"])
        self.assertEqual(series.alerts_sent.iloc[-1], self.metrics["alerts"]["sent"])

    def test_radio_time_follows_the_states_and_their_colours(self):
        time = quorvel.radio_time(self.metrics)
        self.assertEqual(list(time.index), list(quorvel.state_colors()))
        self.assertEqual(quorvel.state_colors()["Idle"], "#ffa500")
        self.assertEqual(quorvel.state_colors()["Recoit_a_Transmet"], quorvel.state_colors()["Transmet_a_Recoit"])

    def test_flattening_names_every_number_by_its_path(self):
        flat = quorvel.flatten_metrics(self.metrics)
        self.assertEqual(flat["parameters.nb_nodes"], 60)
        self.assertEqual(flat["alerts.latency.mean"], self.metrics["alerts"]["latency"]["mean"])
        self.assertEqual(flat["mac.rx_fail.collision"], self.metrics["mac"]["rx_fail"]["collision"])
        self.assertTrue(math.isnan(flat["parameters.cloud_density"]))
        self.assertFalse(any(key.startswith("time_series") for key in flat))


class FilesThatAreNotMetrics(unittest.TestCase):
    def test_each_names_the_file_and_what_is_wrong(self):
        cases = [("text.json", "not json", "not a readable metrics file"),
                 ("other.json", json.dumps({"parameters": {}}), "no alerts, energy, radio_time, time_series"),
                 ("list.json", "[1, 2]", "not a metrics file"),
                 ("missing.json", None, "No such file")]
        with tempfile.TemporaryDirectory() as directory:
            for name, text, message in cases:
                path = Path(directory) / name
                if text is not None:
                    path.write_text(text)
                with self.subTest(name), self.assertRaises(quorvel.MetricsError) as error:
                    quorvel.read_metrics(path)
                self.assertIn(str(path), str(error.exception))
                self.assertIn(message, str(error.exception))


if __name__ == "__main__":
    unittest.main()
