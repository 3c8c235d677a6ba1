#!/usr/bin/env python3
"""Checks a built manual page against its program: groff renders it with
every warning on and says nothing; it has the sections a manual page is
looked up by, in their usual order; it documents each option (long and
short forms), setting and exit status that the program's --help names (and
no option that --help does not); its footer carries the version that
--version prints. The page is twinscan's or twinscan-mkwildcat's, told by
the program's name. Exits 77 (skipped) without groff.

    man_page_test.py PAGE PROGRAM"""

import os
import re
import shutil
import subprocess
import sys

SKIP = 77
# Each program's sections; only twinscan reads settings from the
# environment.
SECTIONS = {
    "twinscan": ["NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "THE WEEKLY RUN", "ENVIRONMENT",
                 "EXIT STATUS",
                 "FILES", "EXAMPLES", "BUGS", "SEE ALSO"],
    "twinscan-mkwildcat": ["NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXIT STATUS",
                           "EXAMPLES", "SEE ALSO"],
}
# The package whose version the footers name.
PACKAGE = "twinscan"
# Macros whose arguments alternate between two fonts and are joined
# without blanks; .B and .I join theirs with blanks.
ALTERNATING = {"BR", "BI", "IB", "IR", "RB", "RI"}
ESCAPES = [("\\-", "-"), ("\\(rs", "\\"), ("\\(aq", "'"), ("\\(lq", '"'), ("\\(rq", '"'),
           ("\\&", ""), ("\\|", ""), ("\\e", "\\")]

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL: " + what)


def unescape(text):
    text = re.sub(r"\\f[BIRP]", "", text)
    for escape, plain in ESCAPES:
        text = text.replace(escape, plain)
    return text


def arguments(rest):
    return [a[1:-1] if a.startswith('"') else a for a in re.findall(r'"[^"]*"|\S+', rest)]


def plain_line(line):
    """The text of one source line, font macros and escapes taken off."""
    if not line.startswith("."):
        return unescape(line)
    name, _, rest = line[1:].partition(" ")
    args = arguments(rest)
    joined = "".join(args) if name in ALTERNATING else " ".join(args)
    return unescape(joined)


def sections(source):
    """Each section's name, its tags (the lines after .TP) and its text."""
    found = []
    lines = source.splitlines()
    for i, line in enumerate(lines):
        if line.startswith(".SH "):
            found.append({"name": " ".join(arguments(line[4:])), "tags": [], "text": []})
        elif found and not line.startswith('.\\"'):
            if i > 0 and lines[i - 1] == ".TP":
                found[-1]["tags"].append(plain_line(line))
            found[-1]["text"].append(plain_line(line))
    return found


def short_options(text):
    """The short options ("-n") that a text names, each on its own."""
    return set(re.findall(r"(?:^|[\s,(])(-[A-Za-z])(?![\w-])", text))


def help_items(help_text, with_settings):
    """The long and short options, settings and exit statuses that --help
    names; the short ones as its option lines give them ("  -n, --chars")."""
    options = set(re.findall(r"--[a-z][a-z0-9-]*", help_text))
    shorts = set(re.findall(r"^ +(-[A-Za-z]), --", help_text, re.M))
    settings = set()
    block = re.search(r"^Settings \(environment\):\n((?:  .*\n)+)", help_text, re.M)
    check((block is not None) == with_settings,
          "--help has a block of settings: %s, expected %s" % (block is not None, with_settings))
    for line in block.group(1).splitlines() if block else []:
        first_column = re.split(r"\s{2,}", line.strip())[0]
        settings.update(w.rstrip(",") for w in first_column.split()
                        if re.fullmatch(r"[A-Z][A-Z0-9_]+,?", w))
    status = re.search(r"^Exit status:(.*?)(?:\n\n|\Z)", help_text, re.M | re.S)
    check(status is not None, "--help lists the exit status")
    statuses = set(re.findall(r"(?:^|,)\s*(\d+(?:\+n)?)\s", status.group(1))) if status else set()
    return options, shorts, settings, statuses


def lint(page):
    for device in ([], ["-Tutf8"]):
        run = subprocess.run(["groff", "-man", "-ww", "-z"] + device + [page],
                             capture_output=True, text=True, env=dict(os.environ, LC_ALL="C"))
        check(run.returncode == 0 and run.stderr == "",
              "groff -man -ww -z %s: status %d, %r" % (" ".join(device), run.returncode,
                                                       run.stderr))


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    page, binary = sys.argv[1], sys.argv[2]
    program = re.sub(r"\.exe$", "", os.path.basename(binary))
    if program not in SECTIONS:
        print("no manual page is known for %r" % program)
        return 2
    if shutil.which("groff") is None:
        print("groff not found: skipped")
        return SKIP
    with open(page, "rb") as f:
        raw = f.read()
    check(all(b < 0x80 for b in raw), "the page is plain ASCII (roff needs no preconv)")
    source = raw.decode("ascii", "replace")
    lint(page)

    found = sections(source)
    names = [s["name"] for s in found]
    check(names == SECTIONS[program], "sections %r, not %r" % (names, SECTIONS[program]))
    by_name = {s["name"]: s for s in found}

    name_text = " ".join(by_name.get("NAME", {"text": []})["text"])
    check(name_text.startswith(program + " - "),
          "NAME reads '%s - ...': %r" % (program, name_text))

    help_text = subprocess.run([binary, "--help"], capture_output=True, text=True,
                               check=True).stdout
    version = subprocess.run([binary, "--version"], capture_output=True, text=True,
                             check=True).stdout.strip()
    check(re.fullmatch(re.escape(program) + r" \d+(\.\d+)+", version) is not None,
          "--version prints '%s VERSION': %r" % (program, version))
    with_settings = "ENVIRONMENT" in SECTIONS[program]
    options, shorts, settings, statuses = help_items(help_text, with_settings)
    check(options, "--help names options")
    check(shorts, "--help names short options")

    # A tag names an option's short and long forms ("-n, --chars=N"); both
    # are held to --help.
    tags = by_name.get("OPTIONS", {"tags": []})["tags"]
    documented = {name for t in tags for name in re.findall(r"--[a-z][a-z0-9-]*", t)}
    check(documented == options,
          "OPTIONS documents %s; --help names %s" % (sorted(documented), sorted(options)))
    documented_shorts = set().union(*(short_options(t) for t in tags)) if tags else set()
    check(documented_shorts == shorts,
          "OPTIONS documents the short forms %s; --help names %s"
          % (sorted(documented_shorts), sorted(shorts)))
    environment = " ".join(by_name.get("ENVIRONMENT", {"tags": []})["tags"])
    for setting in sorted(settings):
        check(re.search(r"\b%s\b" % setting, environment) is not None,
              "ENVIRONMENT documents %s" % setting)
    exits = {t.strip() for t in by_name.get("EXIT STATUS", {"tags": []})["tags"]}
    check(exits == statuses, "EXIT STATUS has %s; --help %s" % (sorted(exits), sorted(statuses)))

    title = re.search(r"^\.TH (.*)$", source, re.M)
    title_args = arguments(title.group(1)) if title else []
    check(len(title_args) >= 4 and title_args[:2] == [program.upper(), "1"],
          ".TH %s 1 ...: %r" % (program.upper(), title_args))
    # The footer names the package and its version, which --version ends in.
    footer = "%s %s" % (PACKAGE, version.rsplit(" ", 1)[-1])
    check(title_args[3:4] == [footer], "the footer says %r, not %r (--version %r)"
          % (title_args[3:4], footer, version))
    if failures:
        print("%d failed" % len(failures))
        return 1
    print("man page ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
