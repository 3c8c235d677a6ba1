#!/usr/bin/env python3
"""The outputs for other tools, read as those tools read them: the CSV list
in UTF-8 through Python's csv reader (a name of code page 437 among them),
the JSON document through Python's json module, held against the CSV list
of the same run; and -C and --dosbox, which start a run elsewhere.

usage: outputs_test.py TWINSCAN MKWILDCAT"""

import csv
import io
import json
import os
import subprocess
import sys
import tempfile

FAILURES = []


def check(condition, what):
    if not condition:
        FAILURES.append(what)
        print("FAIL: " + what)


LISTING = """\
# name size date area
PKZ110.EXE 99133 1991-01-10 1
PKZ204G.EXE 202574 1993-02-01 12
PKZ204G.EXE 202574 1993-02-01 3
PKZ204G.ZIP 190000 1993-02-01 12
CAF\x82123.ZIP 1000 1994-05-05 4
CAF\x82124.ZIP 1001 1994-05-06 4
SAY"HI.TXT 10 1994-05-05 4
SAY"HO.TXT 11 1994-05-05 4
"""


def make_bbs(mkwildcat, work):
    drive = os.path.join(work, "C")
    os.makedirs(os.path.join(drive, "WILDCAT"))
    listing = os.path.join(work, "files.txt")
    with open(listing, "wb") as out:
        out.write(LISTING.encode("latin-1"))
    result = subprocess.run([mkwildcat, "--out", os.path.join(drive, "WILDCAT"),
                             "--bbs-name", "OUTPUTS BBS", listing],
                            capture_output=True, check=False)
    if result.returncode != 0:
        print(result.stderr.decode(errors="replace"))
        raise SystemExit("mkwildcat failed")
    return drive


def run(twinscan, drive, cwd, *args, env_extra=None):
    env = {"PATH": "/usr/bin:/bin", "TWINSCAN_DRIVE_C": drive}
    env.update(env_extra or {})
    return subprocess.run([twinscan, *args], cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                          capture_output=True, check=False)


def main():
    twinscan, mkwildcat = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory() as work:
        drive = make_bbs(mkwildcat, work)
        bbs = os.path.join(drive, "WILDCAT")
        r = run(twinscan, drive, bbs, "-n", "3", "-b", "-q", "-g", "--csv=m.csv", "--json=m.json")
        check(r.returncode == 0, "the run completes: %r" % r.stderr)
        with open(os.path.join(bbs, "m.csv"), encoding="utf-8", newline="") as f:
            rows = list(csv.reader(f))
        check(rows[0] == ["group", "name", "date", "size", "area", "key", "kind", "keep"],
              "the CSV's header: %r" % rows[0])
        names = [row[1] for row in rows[1:]]
        check("CAF\u00e9123.ZIP" in names, "a code page 437 name as UTF-8: %r" % names)
        check('SAY"HI.TXT' in names, "a quote in a name read back: %r" % names)
        with open(os.path.join(bbs, "m.json"), encoding="utf-8") as f:
            document = json.load(f)
        check(document["bbs"] == "OUTPUTS BBS", "the BBS name")
        check(document["mode"]["key"] == "characters" and document["mode"]["characters"] == 3,
              "the mode: %r" % document["mode"])
        from_json = []
        for group in document["groups"]:
            for record in group["records"]:
                from_json.append([str(group["group"]), record["name"], record["date"] or "",
                                  str(record["size"]), str(record["area"]), group["key"],
                                  record["kind"], "1" if record["keep"] else "0"])
        check(from_json == rows[1:], "the JSON's groups are the CSV's rows:\n%r\n%r" %
              (from_json, rows[1:]))
        check(document["counts"]["groups"] == len(document["groups"]), "the counts")

        # With --seen and --ignore each record carries its flags: new (no
        # seen file yet: every record is), and ignored where a pair rule
        # names it (that pair is reviewed and not listed).
        with open(os.path.join(work, "rules"), "w", encoding="ascii") as f:
            f.write("pair PKZ110.EXE PKZ204G.ZIP\n")
        r = run(twinscan, drive, bbs, "-n", "3", "-b", "-q", "-g", "--json=f.json",
                "--seen=" + os.path.join(work, "f.seen"),
                "--ignore=" + os.path.join(work, "rules"))
        check(r.returncode == 0, "the run with --seen and --ignore completes: %r" % r.stderr)
        with open(os.path.join(bbs, "f.json"), encoding="utf-8") as f:
            flagged = json.load(f)
        records = [record for group in flagged["groups"] for record in group["records"]]
        check(records and all(record["new"] is True for record in records),
              "every record new without a seen file: %r" % records)
        named = sorted(record["name"] for record in records if record["ignored"])
        check(named == ["PKZ110.EXE", "PKZ204G.ZIP"],
              "the records a pair rule names are flagged: %r" % named)
        check(all(isinstance(record["ignored"], bool) for record in records),
              "ignored is a flag on every record")
        check(flagged["ignored"]["pairs"] >= 1, "the reviewed pair counted: %r" % flagged["ignored"])

        # --csv-charset=cp437 keeps the bytes.
        r = run(twinscan, drive, bbs, "-n", "3", "-b", "-q", "--csv=raw.csv",
                "--csv-charset=cp437")
        with open(os.path.join(bbs, "raw.csv"), "rb") as f:
            raw = f.read()
        check(b"CAF\x82123.ZIP" in raw, "cp437 bytes as they are")

        # -C: the run starts in the BBS directory, the report lands there.
        r = run(twinscan, drive, work, "-C", bbs, "-n", "3", "-b", "-q", "-o", "c.rpt")
        check(r.returncode == 0 and os.path.exists(os.path.join(bbs, "c.rpt")),
              "-C: the report where the run started: %r" % r.stderr)
        r = run(twinscan, drive, work, "-C", os.path.join(work, "files.txt"), "-n", "3", "-b")
        check(r.returncode == 2 and b"-C/--directory=" in r.stderr and r.stdout == b"",
              "-C of a file: %r" % r.stderr)

        # --dosbox: the drive from a configuration's mount line, ~ expanded.
        conf = os.path.join(work, "dosbox.conf")
        with open(conf, "w", encoding="ascii") as f:
            f.write("[sdl]\nfullscreen=false\n\n[autoexec]\n# the BBS\n"
                    "mount c \"~/C\" -t dir\nimgmount d cd.iso -t iso\nc:\ncd \\wildcat\n")
        r = subprocess.run([twinscan, "--dosbox=" + conf, "-n", "3", "-b", "-q", "-o", "d.rpt"],
                           cwd=bbs, env={"PATH": "/usr/bin:/bin", "HOME": work},
                           stdin=subprocess.DEVNULL, capture_output=True, check=False)
        check(r.returncode == 0 and os.path.exists(os.path.join(bbs, "d.rpt")),
              "--dosbox maps C: %r" % r.stderr)
        check(b"imgmount d cd.iso is not supported" in r.stderr,
              "the image mount is named: %r" % r.stderr)
        # A setting still wins for its letter: here one that is no directory.
        r = subprocess.run([twinscan, "--dosbox=" + conf, "-n", "3", "-b"], cwd=bbs,
                           env={"PATH": "/usr/bin:/bin", "HOME": work,
                                "TWINSCAN_DRIVE_C": os.path.join(work, "files.txt")},
                           stdin=subprocess.DEVNULL, capture_output=True, check=False)
        check(r.returncode == 2 and b"TWINSCAN_DRIVE_C=" in r.stderr,
              "the setting wins: %r" % r.stderr)

        # Settings a shell or cron did not expand, or names in the wrong case.
        r = run(twinscan, drive, bbs, "-n", "3", "-b", "-q",
                env_extra={"TWINSCAN_DRIVE_D": "~/bbs/d"})
        check(r.returncode == 2 and b"did not expand" in r.stderr, "~: %r" % r.stderr)
        r = run(twinscan, drive, bbs, "-n", "3", "-b", "-q",
                env_extra={"TWINSCAN_DRIVE_c": drive})
        check(r.returncode == 0 and b"TWINSCAN_DRIVE_c is not taken" in r.stderr,
              "a lower-case setting: %r" % r.stderr)
    print("failures: %d" % len(FAILURES) if FAILURES else "all passed")
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
