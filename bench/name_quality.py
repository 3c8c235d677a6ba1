#!/usr/bin/env python3
"""The pair precision and recall of twinscan's matching modes on a labelled
set of file names (bench/names/labelled.txt and heldout.txt).

A set line is NAME SIZE DATE AREA FAMILY; "#" starts a comment, and every
family is described on a line "# family[, family...]: text" before its first
file. The set is written as a BBS with twinscan-mkwildcat in a temporary
directory and scanned with the built twinscan; each mode's groups are:

  -s, -n N   the neighbour chains of the pair report, as --csv lists them
             (one CSV group a chain)
  -r         records that share a releases key: from bench/release_groups
             (--releases-from=keys, the default) or from twinscan's own
             `-r -b --csv=FILE` once it has the option (--releases-from=twinscan)
  -g rows    the -s and -n 5 keys as groups (what --groups lists), from
             bench/release_groups

Two records in one predicted group are a predicted pair; two records of one
family are a true pair. Precision is correct/predicted, recall
correct/true, F1 their harmonic mean (0 where a count is 0).

With --check the exit status says whether -r meets its goal on the set:
F1 at least 0.15 (--margin) above SmartMode's chains, and a precision no
lower.
"""

import argparse
import csv
import itertools
import os
import re
import subprocess
import sys
import tempfile
from collections import defaultdict, namedtuple

Item = namedtuple("Item", "name size date area family line")

GOAL_F1_MARGIN = 0.15

_LABEL = r"[A-Za-z0-9_.-]+"
_DESCRIPTION = re.compile(r"^#\s*(%s(?:\s*,\s*%s)*):\s" % (_LABEL, _LABEL))
_NAME = re.compile(r"^[^\s.]{1,8}(\.[^\s.]{0,3})?$")
_DATE = re.compile(r"^(\d{4}-\d{2}-\d{2}|\d{2}/\d{2}/\d{4}|none)$")


class SetError(Exception):
    """A bad line of a labelled set."""


def parse_set(text, source="<set>"):
    """The items of a labelled set, in file order."""
    described = set()
    items = []
    seen = {}
    for number, raw in enumerate(text.splitlines(), 1):
        line = raw.strip()
        if not line:
            continue
        if line.startswith("#"):
            match = _DESCRIPTION.match(line)
            if match:
                described.update(label.strip() for label in match.group(1).split(","))
            continue
        where = "%s:%d" % (source, number)
        fields = line.split()
        if len(fields) != 5:
            raise SetError("%s: want NAME SIZE DATE AREA FAMILY, got %r" % (where, line))
        name, size, date, area, family = fields
        if not _NAME.match(name):
            raise SetError("%s: %r is no DOS file name" % (where, name))
        if not re.match(r"^-?\d+$", size) or not re.match(r"^\d+$", area):
            raise SetError("%s: size and area must be numbers" % where)
        if not _DATE.match(date):
            raise SetError("%s: bad date %r" % (where, date))
        if not re.match("^%s$" % _LABEL, family):
            raise SetError("%s: bad family label %r" % (where, family))
        if family not in described:
            raise SetError("%s: family %r has no description before it" % (where, family))
        key = (name, int(area))
        if key in seen:
            raise SetError("%s: %s in area %s again (line %d)" % (where, name, area, seen[key]))
        seen[key] = number
        items.append(Item(name, int(size), date, int(area), family, number))
    return items


def pairs_of_groups(groups):
    """The set of pairs (i, j), i < j, of records that share a group; a
    record in two groups is a fault of the caller."""
    member = {}
    pairs = set()
    for number, group in enumerate(groups):
        for record in group:
            if record in member:
                raise ValueError("record %r is in two groups" % (record,))
            member[record] = number
        for a, b in itertools.combinations(sorted(group), 2):
            pairs.add((a, b))
    return pairs


def family_groups(items):
    by_family = defaultdict(list)
    for index, item in enumerate(items):
        by_family[item.family].append(index)
    return list(by_family.values())


Score = namedtuple("Score", "predicted true correct precision recall f1")


def score(predicted, true):
    """Pair precision, recall and F1 of the predicted pairs against the true."""
    correct = len(predicted & true)
    precision = correct / len(predicted) if predicted else 0.0
    recall = correct / len(true) if true else 0.0
    f1 = 2 * precision * recall / (precision + recall) if precision + recall else 0.0
    return Score(len(predicted), len(true), correct, precision, recall, f1)


def groups_by_label(labels):
    """Groups of two or more of the records with the same label; None is
    no label."""
    by_label = defaultdict(list)
    for index, label in enumerate(labels):
        if label is not None:
            by_label[label].append(index)
    return [group for group in by_label.values() if len(group) >= 2]


def split_wide_groups(groups, items, most):
    """Each group of more than `most` distinct names (case-blind, the
    extension left out) split into groups of one name each: what a cap on
    a key that many files share would do."""
    result = []
    for group in groups:
        by_base = defaultdict(list)
        for n in group:
            by_base[items[n].name.split(".")[0].upper()].append(n)
        if len(by_base) > most:
            result.extend(g for g in by_base.values() if len(g) >= 2)
        else:
            result.append(group)
    return result


def csv_groups(text, items):
    """The groups of a twinscan CSV list (header group,name,date,size,area,
    maybe more), as lists of item indexes."""
    index = {(item.name, item.area): n for n, item in enumerate(items)}
    rows = list(csv.reader(text.splitlines()))
    if not rows or rows[0][:5] != ["group", "name", "date", "size", "area"]:
        raise ValueError("not a twinscan CSV list: %r" % (rows[:1],))
    labels = [None] * len(items)
    for row in rows[1:]:
        key = (row[1], int(row[4]))
        if key not in index:
            raise ValueError("the CSV names %s in area %s, which the set does not hold" % key)
        n = index[key]
        if int(row[3]) != items[n].size:
            raise ValueError("the CSV gives %s a size of %s" % (row[1], row[3]))
        if labels[n] is not None:
            raise ValueError("the CSV lists %s in area %s twice" % key)
        labels[n] = row[0]
    return groups_by_label(labels)


class Runner:
    """Writes the set as a BBS once and runs the programs on it."""

    def __init__(self, items, args, workdir):
        self.items = items
        self.args = args
        self.drive = os.path.join(workdir, "C")
        self.bbs = os.path.join(self.drive, "WILDCAT")
        os.makedirs(self.bbs)
        self.workdir = workdir
        listing = os.path.join(workdir, "listing.txt")
        with open(listing, "w", encoding="latin-1") as out:
            for item in items:
                out.write("%s %d %s %d\n" % (item.name, item.size, item.date, item.area))
        self._run([args.mkwildcat, "--bbs-name", "NAME QUALITY BBS", "--out", self.bbs, listing])
        self.runs = 0

    def _run(self, command, **kwargs):
        result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                stdin=subprocess.DEVNULL, **kwargs)
        if result.returncode != 0:
            raise RuntimeError("%s ended with status %d: %s" % (
                " ".join(command), result.returncode,
                result.stderr.decode("latin-1", "replace").strip()))
        return result.stdout

    def twinscan(self, options):
        """The groups of twinscan's CSV list with these options."""
        self.runs += 1
        listed = os.path.join(self.workdir, "list%d.csv" % self.runs)
        env = dict(os.environ, TWINSCAN_DRIVE_C=self.drive, TERM="dumb")
        self._run([self.args.twinscan] + options + ["-b", "-o", os.devnull, "--csv=" + listed],
                  cwd=self.bbs, env=env)
        with open(listed, encoding="latin-1", newline="") as f:
            return csv_groups(f.read(), self.items)

    def keys(self, options):
        """The groups of records that share a key of bench/release_groups."""
        names = "".join(item.name + "\n" for item in self.items).encode("latin-1")
        output = subprocess.run([self.args.keys] + options, input=names, stdout=subprocess.PIPE,
                                check=True).stdout.decode("latin-1")
        lines = output.split("\n")[:-1]
        if len(lines) != len(self.items):
            raise RuntimeError("release_groups gave %d keys for %d names" % (
                len(lines), len(self.items)))
        labels = [None if line.startswith("-\t") else line.split("\t")[0] for line in lines]
        return groups_by_label(labels)


def measure(items, args):
    """(mode, how, Score) rows for the set, the -s and -r ones first."""
    true = pairs_of_groups(family_groups(items))
    rows = []
    with tempfile.TemporaryDirectory(prefix="name_quality.") as workdir:
        runner = Runner(items, args, workdir)

        def add(mode, how, groups):
            rows.append((mode, how, score(pairs_of_groups(groups), true)))

        add("-s", "pair chains", runner.twinscan(["-s"]))
        if args.releases_from == "twinscan":
            releases = runner.twinscan(["-r"])
        else:
            releases = runner.keys(["--mode=r"])
        add("-r", "groups", releases)
        for most in args.split_above:
            add("-r, split > %d" % most, "groups", split_wide_groups(releases, items, most))
        add("-s -g", "groups", runner.keys(["--mode=s"]))
        add("-s -g --fold-case", "groups", runner.keys(["--mode=s", "--fold-case"]))
        for n in range(2, 9):
            add("-n %d" % n, "pair chains", runner.twinscan(["-n", str(n)]))
        # (The -n N keys as groups are the chains themselves: records that
        # share their first N characters stand together in byte order.)
        add("-n 5 -g --fold-case", "groups", runner.keys(["--mode=5", "--fold-case"]))
    return rows


def table(rows, markdown):
    lines = []
    if markdown:
        lines.append("| mode | as | pairs | correct | precision | recall | F1 |")
        lines.append("|---|---|---:|---:|---:|---:|---:|")
        for mode, how, s in rows:
            lines.append("| `%s` | %s | %d | %d | %.3f | %.3f | %.3f |" % (
                mode, how, s.predicted, s.correct, s.precision, s.recall, s.f1))
    else:
        lines.append("%-20s %-12s %6s %8s %9s %7s %6s" % (
            "mode", "as", "pairs", "correct", "precision", "recall", "F1"))
        for mode, how, s in rows:
            lines.append("%-20s %-12s %6d %8d %9.3f %7.3f %6.3f" % (
                mode, how, s.predicted, s.correct, s.precision, s.recall, s.f1))
    return "\n".join(lines)


def goal(rows, margin=GOAL_F1_MARGIN):
    """Whether -r's F1 is at least `margin` above SmartMode's chains' with a
    precision no lower; and that said as text."""
    found = {mode: s for mode, _, s in rows}
    smart, releases = found["-s"], found["-r"]
    ok = releases.f1 >= smart.f1 + margin and releases.precision >= smart.precision
    text = "-r F1 %.3f against -s %.3f + %.2f; precision %.3f against %.3f: %s" % (
        releases.f1, smart.f1, margin, releases.precision, smart.precision,
        "met" if ok else "NOT met")
    return ok, text


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("sets", nargs="+", help="labelled sets (bench/names/*.txt)")
    parser.add_argument("--twinscan", default="build/default/src/control/twinscan")
    parser.add_argument("--mkwildcat", default="build/default/tools/mkwildcat/twinscan-mkwildcat")
    parser.add_argument("--keys", default="build/default/bench/release_groups",
                        help="the bench/release_groups driver")
    parser.add_argument("--releases-from", choices=["keys", "twinscan"], default="keys",
                        help="where the -r groups come from (default: the driver)")
    parser.add_argument("--split-above", type=int, action="append", default=[], metavar="K",
                        help="also -r with each group of more than K names split (repeatable)")
    parser.add_argument("--markdown", action="store_true", help="the tables in markdown")
    parser.add_argument("--check", action="store_true",
                        help="exit 1 unless -r meets its goal on every set")
    parser.add_argument("--margin", type=float, default=GOAL_F1_MARGIN,
                        help="the F1 margin of the goal over SmartMode (default %(default)s, "
                             "the issue's)")
    args = parser.parse_args(argv)
    # The programs run in the BBS's directory.
    for program in ("twinscan", "mkwildcat", "keys"):
        setattr(args, program, os.path.abspath(getattr(args, program)))

    all_met = True
    for path in args.sets:
        with open(path, encoding="latin-1") as f:
            items = parse_set(f.read(), path)
        families = family_groups(items)
        print("%s: %d names, %d families, %d true pairs" % (
            path, len(items), len(families), len(pairs_of_groups(families))))
        rows = measure(items, args)
        print(table(rows, args.markdown))
        met, text = goal(rows, args.margin)
        print(text)
        print()
        all_met = all_met and met
    return 0 if all_met or not args.check else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
