#!/usr/bin/env python3
"""The pair precision and recall of twinscan's matching modes on a labelled
set of file names (bench/names/labelled.txt and heldout.txt).

A set line is NAME SIZE DATE AREA FAMILY; "#" starts a comment, and every
family is described on a line "# family[, family...]: text" before its first
file. The set is written as a BBS with twinscan-mkwildcat in a temporary
directory, and every mode's groups come from the built twinscan run there as
a sysop runs it, `twinscan OPTIONS -b -q --csv=FILE`:

  -s, -n N            the neighbour chains of the pair report (one CSV group
                      a chain), byte for byte or with --fold-case
  -r, -s -g, -n N -g  the match groups of --groups (one CSV group a group),
                      byte for byte or with --fold-case (-r is always
                      case-blind)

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


GROUP_COLUMNS = ["key", "kind", "keep"]
KINDS = ("copy", "format", "version")


def csv_groups(text, items):
    """The groups of a twinscan CSV list (header group,name,date,size,area,
    then key,kind,keep with --groups), as lists of item indexes. A list
    whose rows do not fit the set, or a group of --groups without one key
    and one kept record, is refused."""
    index = {(item.name, item.area): n for n, item in enumerate(items)}
    rows = list(csv.reader(text.splitlines()))
    if not rows or rows[0][:5] != ["group", "name", "date", "size", "area"]:
        raise ValueError("not a twinscan CSV list: %r" % (rows[:1],))
    grouped = rows[0][5:] == GROUP_COLUMNS
    if not grouped and len(rows[0]) != 5:
        raise ValueError("unknown columns %r" % (rows[0][5:],))
    labels = [None] * len(items)
    keys = {}
    kept = defaultdict(int)
    sizes = defaultdict(int)
    for row in rows[1:]:
        if len(row) != len(rows[0]):
            raise ValueError("a row of %d columns under a header of %d: %r" % (
                len(row), len(rows[0]), row))
        key = (row[1], int(row[4]))
        if key not in index:
            raise ValueError("the CSV names %s in area %s, which the set does not hold" % key)
        n = index[key]
        if int(row[3]) != items[n].size:
            raise ValueError("the CSV gives %s a size of %s" % (row[1], row[3]))
        if labels[n] is not None:
            raise ValueError("the CSV lists %s in area %s twice" % key)
        labels[n] = row[0]
        sizes[row[0]] += 1
        if grouped:
            if keys.setdefault(row[0], row[5]) != row[5]:
                raise ValueError("group %s has the keys %r and %r" % (row[0], keys[row[0]], row[5]))
            if row[6] not in KINDS or row[7] not in ("0", "1"):
                raise ValueError("bad kind or keep in %r" % (row,))
            kept[row[0]] += int(row[7])
    for group, size in sizes.items():
        if size < 2:
            raise ValueError("group %s has one record" % group)
        if grouped and kept[group] != 1:
            raise ValueError("group %s keeps %d records" % (group, kept[group]))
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
        """The groups of twinscan's CSV list with these options; the report
        goes to TWINSCAN.RPT in the BBS's directory, as a sysop's would."""
        self.runs += 1
        listed = os.path.join(self.workdir, "list%d.csv" % self.runs)
        env = dict(os.environ, TWINSCAN_DRIVE_C=self.drive, TERM="dumb")
        self._run([self.args.twinscan] + options + ["-b", "-q", "--csv=" + listed],
                  cwd=self.bbs, env=env)
        with open(listed, encoding="utf-8", newline="") as f:
            return csv_groups(f.read(), self.items)


def modes():
    """(mode, as, options) of each row: -s and -r first (the goal's two),
    then -s and every -n N as chains and as groups, each byte for byte and
    with --fold-case."""
    rows = [("-s", "pair chains", ["-s"]), ("-r", "groups", ["-r"])]
    keyed = [("-s", ["-s"])] + [("-n %d" % n, ["-n", str(n)]) for n in range(2, 9)]
    for name, options in keyed:
        for how, grouping in (("pair chains", []), ("groups", ["-g"])):
            for case in ([], ["--fold-case"]):
                mode = " ".join([name] + grouping + case)
                if mode != "-s":
                    rows.append((mode, how, options + grouping + case))
    return rows


def explain(items, predicted, true):
    """Lines that name the false pairs and the missed pairs, in set order."""
    lines = []
    for what, pairs in (("false", predicted - true), ("missed", true - predicted)):
        for a, b in sorted(pairs):
            lines.append("  %-6s %-12s %-12s (%s, %s)" % (
                what, items[a].name, items[b].name, items[a].family, items[b].family))
    return lines


def measure(items, args):
    """(mode, how, Score) rows for the set, the -s and -r ones first; the
    pairs of the modes that --explain names are printed."""
    true = pairs_of_groups(family_groups(items))
    rows = []
    with tempfile.TemporaryDirectory(prefix="name_quality.") as workdir:
        runner = Runner(items, args, workdir)
        for mode, how, options in modes():
            groups = runner.twinscan(options)
            predicted = pairs_of_groups(groups)
            rows.append((mode, how, score(predicted, true)))
            if mode in args.explain:
                print("%s: %d false pairs, %d missed" % (
                    mode, len(predicted - true), len(true - predicted)))
                print("\n".join(explain(items, predicted, true)))
            if mode == "-r":
                for most in args.split_above:
                    rows.append(("-r, split > %d" % most, how,
                                 score(pairs_of_groups(split_wide_groups(groups, items, most)),
                                       true)))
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
    parser.add_argument("--split-above", type=int, action="append", default=[], metavar="K",
                        help="also -r with each group of more than K names split (repeatable)")
    parser.add_argument("--explain", action="append", default=[], metavar="MODE",
                        help="name the false and the missed pairs of the row MODE, such as "
                             "'-r' or '-s -g' (repeatable)")
    parser.add_argument("--markdown", action="store_true", help="the tables in markdown")
    parser.add_argument("--check", action="store_true",
                        help="exit 1 unless -r meets its goal on every set")
    parser.add_argument("--margin", type=float, default=GOAL_F1_MARGIN,
                        help="the F1 margin of the goal over SmartMode (default %(default)s, "
                             "the issue's)")
    args = parser.parse_args(argv)
    unknown = set(args.explain) - {mode for mode, _, _ in modes()}
    if unknown:
        parser.error("no row %s" % ", ".join(sorted(unknown)))
    # The programs run in the BBS's directory.
    for program in ("twinscan", "mkwildcat"):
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
