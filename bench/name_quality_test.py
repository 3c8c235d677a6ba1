#!/usr/bin/env python3
"""The arithmetic and the readers of bench/name_quality.py on small cases
worked out by hand."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import name_quality as nq  # noqa: E402


def item(name, family, area=1, size=100):
    return nq.Item(name, size, "1994-01-01", area, family, 0)


class MetricTest(unittest.TestCase):
    def test_pairs_of_groups(self):
        self.assertEqual(nq.pairs_of_groups([[2, 0, 1], [4, 3], [5]]),
                         {(0, 1), (0, 2), (1, 2), (3, 4)})
        self.assertEqual(nq.pairs_of_groups([]), set())
        with self.assertRaises(ValueError):
            nq.pairs_of_groups([[0, 1], [1, 2]])

    def test_score_by_hand(self):
        # Families {0,1,2} {3,4} {5}: 4 true pairs. Groups {0,1} {2,3} {4,5}:
        # 3 predicted, of which 0-1 alone is true.
        true = nq.pairs_of_groups([[0, 1, 2], [3, 4], [5]])
        predicted = nq.pairs_of_groups([[0, 1], [2, 3], [4, 5]])
        s = nq.score(predicted, true)
        self.assertEqual((s.predicted, s.true, s.correct), (3, 4, 1))
        self.assertAlmostEqual(s.precision, 1 / 3)
        self.assertAlmostEqual(s.recall, 1 / 4)
        self.assertAlmostEqual(s.f1, 2 / 7)

    def test_score_edges(self):
        true = {(0, 1)}
        self.assertEqual(nq.score(set(), true).f1, 0.0)
        self.assertEqual(nq.score(set(), true).precision, 0.0)
        self.assertEqual(nq.score({(1, 2)}, set()).recall, 0.0)
        perfect = nq.score({(0, 1)}, true)
        self.assertEqual((perfect.precision, perfect.recall, perfect.f1), (1.0, 1.0, 1.0))

    def test_groups_by_label_leave_out_singles_and_no_label(self):
        self.assertEqual(nq.groups_by_label(["A", None, "B", "A", None, "C", "B"]),
                         [[0, 3], [2, 6]])

    def test_goal(self):
        def rows(smart, releases):
            return [("-s", "", nq.Score(0, 0, 0, smart[0], 0, smart[1])),
                    ("-r", "", nq.Score(0, 0, 0, releases[0], 0, releases[1]))]
        self.assertTrue(nq.goal(rows((0.9, 0.70), (0.9, 0.86)))[0])
        self.assertTrue(nq.goal(rows((0.9, 0.70), (0.9, 0.71)), margin=0)[0])
        self.assertFalse(nq.goal(rows((0.9, 0.70), (0.9, 0.69)), margin=0)[0])
        self.assertFalse(nq.goal(rows((0.9, 0.70), (0.9, 0.84)))[0])
        self.assertFalse(nq.goal(rows((0.9, 0.70), (0.89, 0.95)))[0])

    def test_explain_names_false_then_missed(self):
        items = [item("A1.ZIP", "a"), item("A2.ZIP", "a"), item("AB.ZIP", "b")]
        lines = nq.explain(items, {(0, 2)}, {(0, 1)})
        self.assertEqual([line.split() for line in lines],
                         [["false", "A1.ZIP", "AB.ZIP", "(a,", "b)"],
                          ["missed", "A1.ZIP", "A2.ZIP", "(a,", "a)"]])
        self.assertEqual(nq.explain(items, {(0, 1)}, {(0, 1)}), [])

    def test_split_wide_groups(self):
        items = [item("A1.ZIP", "a"), item("a1.arj", "a"), item("A2.ZIP", "a"),
                 item("A3.ZIP", "a"), item("B1.ZIP", "b"), item("B2.ZIP", "b")]
        groups = [[0, 1, 2, 3], [4, 5]]
        # Three names in the first group (A1 twice, case-blind), two in the second.
        self.assertEqual(nq.split_wide_groups(groups, items, 3), groups)
        self.assertEqual(nq.split_wide_groups(groups, items, 2), [[0, 1], [4, 5]])


class ReaderTest(unittest.TestCase):
    SET = """# a: program A
# b, c: programs B and C
A1.ZIP 10 1994-01-01 1 a
a1.zip 10 01/02/1994 2 a
B.ZIP 5 none 1 b
C.ZIP 5 1994-01-01 1 c
"""

    def test_parse_set(self):
        items = nq.parse_set(self.SET)
        self.assertEqual([(i.name, i.size, i.area, i.family) for i in items],
                         [("A1.ZIP", 10, 1, "a"), ("a1.zip", 10, 2, "a"), ("B.ZIP", 5, 1, "b"),
                          ("C.ZIP", 5, 1, "c")])
        self.assertEqual(nq.pairs_of_groups(nq.family_groups(items)), {(0, 1)})

    def test_bad_sets(self):
        cases = {
            "no description": "X.ZIP 1 1994-01-01 1 x\n",
            "described after": "X.ZIP 1 1994-01-01 1 x\n# x: late\n",
            "four fields": "# x: x\nX.ZIP 1 1994-01-01 1\n",
            "base too long": "# x: x\nABCDEFGHI.ZIP 1 1994-01-01 1 x\n",
            "extension too long": "# x: x\nA.ZIPX 1 1994-01-01 1 x\n",
            "two dots": "# x: x\nA.B.C 1 1994-01-01 1 x\n",
            "bad size": "# x: x\nA.ZIP 1k 1994-01-01 1 x\n",
            "bad date": "# x: x\nA.ZIP 1 1994/01/01 1 x\n",
            "the same name in one area": "# x: x\nA.ZIP 1 none 1 x\nA.ZIP 2 none 1 x\n",
        }
        for what, text in cases.items():
            with self.subTest(what):
                with self.assertRaises(nq.SetError):
                    nq.parse_set(text)

    def test_csv_groups(self):
        items = nq.parse_set(self.SET)
        text = ("group,name,date,size,area\r\n1,A1.ZIP,1994-01-01,10,1\r\n"
                "1,B.ZIP,,5,1\r\n2,C.ZIP,1994-01-01,5,1\r\n2,a1.zip,1994-01-02,10,2\r\n")
        self.assertEqual(nq.csv_groups(text, items), [[0, 2], [1, 3]])
        # The columns of --groups.
        grouped = ("group,name,date,size,area,key,kind,keep\r\n1,A1.ZIP,1994-01-01,10,1,A,copy,1\r\n"
                   "1,a1.zip,1994-01-02,10,2,A,copy,0\r\n")
        self.assertEqual(nq.csv_groups(grouped, items), [[0, 1]])
        head = "group,name,date,size,area\r\n"
        grouped_head = "group,name,date,size,area,key,kind,keep\r\n"
        bad = {
            "another header": "name,group\r\n",
            "a name the set lacks": head + "1,Q.ZIP,,1,1\r\n1,B.ZIP,,5,1\r\n",
            "another size": head + "1,A1.ZIP,,11,1\r\n1,B.ZIP,,5,1\r\n",
            "a record twice": head + "1,A1.ZIP,,10,1\r\n2,A1.ZIP,,10,1\r\n",
            "a group of one": head + "1,A1.ZIP,,10,1\r\n",
            "unknown columns": "group,name,date,size,area,note\r\n1,A1.ZIP,,10,1,x\r\n",
            "a short row": grouped_head + "1,A1.ZIP,,10,1,A,copy\r\n1,a1.zip,,10,2,A,copy,1\r\n",
            "two keys in a group": grouped_head + "1,A1.ZIP,,10,1,A,copy,1\r\n"
                                                  "1,a1.zip,,10,2,B,copy,0\r\n",
            "an unknown kind": grouped_head + "1,A1.ZIP,,10,1,A,same,1\r\n"
                                              "1,a1.zip,,10,2,A,copy,0\r\n",
            "none kept": grouped_head + "1,A1.ZIP,,10,1,A,copy,0\r\n1,a1.zip,,10,2,A,copy,0\r\n",
            "two kept": grouped_head + "1,A1.ZIP,,10,1,A,copy,1\r\n1,a1.zip,,10,2,A,copy,1\r\n",
        }
        for what, text in bad.items():
            with self.subTest(what):
                with self.assertRaises(ValueError):
                    nq.csv_groups(text, items)


class ModesTest(unittest.TestCase):
    def test_each_row_names_what_runs(self):
        rows = nq.modes()
        self.assertEqual([mode for mode, _, _ in rows[:2]], ["-s", "-r"])
        for mode, how, options in rows:
            with self.subTest(mode):
                self.assertEqual(mode, " ".join(options))
                self.assertEqual(how == "groups", "-g" in options or "-r" in options)
        modes = [mode for mode, _, _ in rows]
        self.assertEqual(len(modes), len(set(modes)))
        for wanted in ("-s -g", "-s -g --fold-case", "-s --fold-case", "-n 5 -g",
                       "-n 5 --fold-case", "-n 8 -g --fold-case"):
            self.assertIn(wanted, modes)


if __name__ == "__main__":
    unittest.main()
