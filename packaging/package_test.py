#!/usr/bin/env python3
"""Installs the build tree, or packs and unpacks it, and checks the tree a
user gets: exactly the programs, the manual pages, the bash completion and
the documents (in the .deb the pages and the changelog gzipped as Debian's
tools do it, and the copyright file in Debian's machine-readable format,
made from LICENSE, in its place); the unpacked twinscan's --version and a
scan of the demo BBS, whose report must be the sample report shipped beside
it; twinscan-mkwildcat's --help and --version, its usage errors (in
twinscan's words), and the demo remade with it byte for byte; the
completion of both programs' long options by bash-completion, where it is
installed.

    package_test.py install|tgz|deb|lintian BUILD SOURCE VERSION CMAKE CPACK
    package_test.py zip BUILD SOURCE VERSION CMAKE CPACK WINE_RUN WINE_PREFIX

install: `cmake --install` into a temporary prefix, and a staged one
(DESTDIR). tgz: `cpack -G TGZ`, unpacked. deb: `cpack -G DEB`, its control
fields and file list, then `dpkg-deb -x` into a temporary root; skipped
(77) where dpkg-deb, dpkg-shlibdeps or file is missing. lintian: the .deb
has no lintian error or warning; skipped (77) where lintian or the .deb's
tools are missing. zip: the Windows build's `cpack -G ZIP`, unpacked: one
folder with the two .exe files, the documents and README-WINDOWS.txt, the
programs run under wine (WINE_RUN PREFIX PROGRAM ...), "/?" among their
options."""

import filecmp
import gzip
import os
import re
import shutil
import subprocess
import sys
import tarfile
import tempfile
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))
from demo_tree import copy_demo, copy_drive  # noqa: E402

SKIP = 77
PROGRAMS = ("twinscan", "twinscan-mkwildcat")
PAGES = {"share/man/man1/%s.1" % p for p in PROGRAMS}
COMPLETIONS = {"share/bash-completion/completions/%s" % p for p in PROGRAMS}
EXPECTED = {"bin/%s" % p for p in PROGRAMS} | PAGES | COMPLETIONS | {
    "share/doc/twinscan/README.md",
    "share/doc/twinscan/LICENSE",
    "share/doc/twinscan/sample-report.txt",
}
# Debian's layout: manual pages compressed, the licence in copyright, and
# the changelog of a native package.
EXPECTED_DEB = (EXPECTED - PAGES - {"share/doc/twinscan/LICENSE"}) | {
    page + ".gz" for page in PAGES} | {
    "share/doc/twinscan/copyright",
    "share/doc/twinscan/changelog.gz",
}
# The Windows package: one folder, no manual page.
EXPECTED_WINDOWS = {
    "twinscan.exe",
    "twinscan-mkwildcat.exe",
    "README-WINDOWS.txt",
    "README.md",
    "LICENSE",
    "sample-report.txt",
}

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL: " + what)
    return ok


def run(args, **kwargs):
    kwargs.setdefault("capture_output", True)
    kwargs.setdefault("timeout", 120)
    return subprocess.run(args, **kwargs)


def must(args, what, **kwargs):
    """Runs a step the checks need; its failure ends the test."""
    result = run(args, text=True, **kwargs)
    if result.returncode != 0:
        raise RuntimeError("%s failed (%d):\n%s%s" % (what, result.returncode, result.stdout,
                                                       result.stderr))
    return result


def clean_env():
    """The caller's environment without the program's own settings."""
    return {k: v for k, v in os.environ.items()
            if not k.startswith("TWINSCAN_") and k not in ("NO_COLOR", "TERM")}


def same(path, original):
    return os.path.exists(path) and filecmp.cmp(path, original, shallow=False)


def files_under(root):
    found = set()
    for directory, _, names in os.walk(root):
        for name in names:
            found.add(os.path.relpath(os.path.join(directory, name), root))
    return found


def check_tree(prefix, where, args, work, expected=None):
    """The installed or unpacked tree under PREFIX: EXPECTED, or the .deb's
    EXPECTED_DEB."""
    expected = expected or EXPECTED
    found = files_under(prefix)
    check(found == expected, "%s holds %s, not %s" % (where, sorted(found), sorted(expected)))
    for program in ("bin/twinscan", "bin/twinscan-mkwildcat"):
        check(os.access(os.path.join(prefix, program), os.X_OK),
              "%s: %s is executable" % (where, program))
    docs = os.path.join(prefix, "share/doc/twinscan")
    source = args["source"]
    documents = [("README.md", "README.md"), ("sample-report.txt", "examples/demo/sample-report.txt")]
    if expected is not EXPECTED_DEB:
        documents.append(("LICENSE", "LICENSE"))
    for name, original in documents:
        path = os.path.join(docs, name)
        check(same(path, os.path.join(source, original)),
              "%s: %s is the source's %s" % (where, name, original))
    for completion in sorted(COMPLETIONS):
        check(same(os.path.join(prefix, completion),
                   os.path.join(source, "packaging/twinscan.bash-completion")),
              "%s: %s is packaging/twinscan.bash-completion" % (where, completion))
    for program in PROGRAMS:
        built_page = os.path.join(args["build"], "doc/%s.1" % program)
        page = os.path.join(prefix, "share/man/man1/%s.1" % program)
        if expected is EXPECTED_DEB:
            check_gzipped(page + ".gz", built_page, where)
        else:
            check(same(page, built_page), "%s: the manual page %s.1 is the built one"
                  % (where, program))
    if expected is EXPECTED_DEB:
        check_deb_documents(prefix, source, where, args)
    if not os.path.exists(os.path.join(prefix, "bin/twinscan")):
        return
    check_twinscan([os.path.join(prefix, "bin/twinscan")], docs, where, args, work)
    check_mkwildcat([os.path.join(prefix, "bin/twinscan-mkwildcat")], where, args, work)
    check_completion(prefix, where)


def check_gzipped(packed_path, original_path, where):
    """A file of the .deb gzipped as Debian's tools do it: -9n."""
    with open(packed_path, "rb") as f:
        packed = f.read()
    with open(original_path, "rb") as f:
        check(gzip.decompress(packed) == f.read(),
              "%s: %s is %s gzipped" % (where, os.path.basename(packed_path), original_path))
    # gzip -n: no file name (flag 8) and no time (bytes 4 to 7) in the header;
    # -9: the best compression (2 in the extra flags).
    check(packed[:2] == b"\x1f\x8b" and packed[3] & 0x08 == 0 and packed[4:8] == b"\0\0\0\0"
          and packed[8] == 2,
          "%s: %s is gzipped -9 without its name and time: %r"
          % (where, os.path.basename(packed_path), packed[:10]))


def check_deb_documents(prefix, source, where, args):
    """The changelog and the copyright file of the .deb."""
    changelog = os.path.join(prefix, "share/doc/twinscan/changelog.gz")
    check_gzipped(changelog, os.path.join(source, "packaging/changelog"), where)
    # Its latest entry is the one for this version: a new version needs one.
    with gzip.open(changelog, "rt") as f:
        first = f.readline()
    check(re.fullmatch(r"twinscan \(%s\) [a-z-]+; urgency=[a-z]+\n" % re.escape(args["version"]),
                       first) is not None,
          "%s: the changelog's latest entry is for %s: %r" % (where, args["version"], first))

    with open(os.path.join(source, "LICENSE")) as f:
        licence = f.read().split("\n")
    holder_line = next((n for n, line in enumerate(licence) if line.startswith("Copyright (c) ")),
                       None)
    if not check(holder_line is not None, "LICENSE has a Copyright (c) line"):
        return
    holder = licence[holder_line][len("Copyright (c) "):]
    text = "\n".join(licence[holder_line + 1:]).strip("\n")
    with open(os.path.join(prefix, "share/doc/twinscan/copyright")) as f:
        copyright = f.read()
    header, _, files = copyright.partition("\n\n")
    check(header.split("\n") == [
        "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/",
        "Upstream-Name: twinscan"], "%s: the copyright file's header: %r" % (where, header))
    lines = files.rstrip("\n").split("\n")
    check(lines[:3] == ["Files: *", "Copyright: " + holder, "License: Expat"],
          "%s: the copyright file's Files paragraph: %r" % (where, lines[:3]))
    body = lines[3:]
    check(all(line.startswith(" ") for line in body) and body != [],
          "%s: the licence text as continuation lines" % where)
    unfolded = "\n".join("" if line == " ." else line[1:] for line in body)
    check(unfolded == text, "%s: the copyright file holds the text of LICENSE" % where)


BASH_COMPLETION = "/usr/share/bash-completion/bash_completion"
# What bash-completion offers after a word, as it would at a prompt: the
# completion is loaded from the file of the command's name under
# XDG_DATA_DIRS, as for a program installed under /usr or /usr/local.
COMPLETE = r"""
. "$BASH_COMPLETION" || exit 1
command=$1; shift
__load_completion "$command" || { echo "no completion loaded for $command"; exit 1; }
spec=$(complete -p "$command") || exit 1
function=${spec#*-F }; function=${function%% *}
COMP_WORDS=("$command" "$@"); COMP_CWORD=$#
COMP_LINE="${COMP_WORDS[*]}"; COMP_POINT=${#COMP_LINE}
COMPREPLY=()
"$function" "$command" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
printf '%s\n' "${COMPREPLY[@]}"
"""


def check_completion(prefix, where):
    """bash-completion completes both programs' long options from the
    installed files; not tried where bash-completion is missing."""
    if not os.path.exists(BASH_COMPLETION) or shutil.which("bash") is None:
        print("%s: no bash-completion here: the completion is not tried" % where)
        return
    env = clean_env()
    env.update(BASH_COMPLETION=BASH_COMPLETION, XDG_DATA_DIRS=os.path.join(prefix, "share"),
               XDG_DATA_HOME=os.path.join(prefix, "no-user-completions"),
               PATH=os.path.join(prefix, "bin") + os.pathsep + "/usr/bin:/bin")
    everything = {"--chars=", "--smart", "--batch", "--report=", "--csv=", "--large", "--help",
                  "--version"}
    for words, expected, exact in (
            (["twinscan", "--ch"], {"--chars="}, True),
            (["twinscan", "-b", "--rep"], {"--report="}, True),
            (["twinscan", "--"], everything, False),
            (["twinscan-mkwildcat", "--makewild-"], {"--makewild-version", "--makewild-out"},
             True),
            (["twinscan-mkwildcat", "--bbs"], {"--bbs-name"}, True),
            (["twinscan-mkwildcat", "--v"], {"--version-text", "--version"}, True)):
        done = run(["bash", "--norc", "--noprofile", "-c", COMPLETE, "complete"] + words,
                   env=env, text=True)
        offered = set(done.stdout.split())
        check(done.returncode == 0 and (offered == expected if exact else expected <= offered),
              "%s: bash completes %r to %s, not %s (status %d, %r)"
              % (where, " ".join(words), sorted(offered), sorted(expected), done.returncode,
                 done.stderr))


def check_windows_tree(folder, where, args, work):
    """The unpacked Windows package: the programs run under wine."""
    found = files_under(folder)
    check(found == EXPECTED_WINDOWS, "%s holds %s, not %s" % (where, sorted(found),
                                                              sorted(EXPECTED_WINDOWS)))
    for name, original in (("README.md", "README.md"), ("LICENSE", "LICENSE"),
                           ("sample-report.txt", "examples/demo/sample-report.txt")):
        check(same(os.path.join(folder, name), os.path.join(args["source"], original)),
              "%s: %s is the source's %s" % (where, name, original))
    check_windows_readme(os.path.join(folder, "README-WINDOWS.txt"), where, args)
    wine = [args["wine_run"], args["wine_prefix"]]
    for program in ("twinscan.exe", "twinscan-mkwildcat.exe"):
        path = os.path.join(folder, program)
        if not check(os.path.exists(path), "%s: %s" % (where, program)):
            return
        with open(path, "rb") as f:
            head = f.read(2)
        check(head == b"MZ", "%s: %s is a Windows program" % (where, program))
    check_imports(folder, where)
    check_twinscan(wine + [os.path.join(folder, "twinscan.exe")], folder, where, args, work)
    check_mkwildcat(wine + [os.path.join(folder, "twinscan-mkwildcat.exe")], where, args, work)


def check_version(command, name, where, args):
    """--version and its short form -V print the program's name and the
    project's version."""
    for option in ("--version", "-V"):
        version = run(command + [option], env=clean_env(), text=True)
        check(version.returncode == 0 and version.stdout == "%s %s\n" % (name, args["version"])
              and version.stderr == "",
              "%s: %s %s gives %r, status %d" % (where, name, option, version.stdout,
                                                 version.returncode))


# The DLLs that come with every Windows: a program that imports only these
# needs nothing beside it.
WINDOWS_DLLS = {"KERNEL32.dll", "msvcrt.dll", "SHELL32.dll"}


def check_imports(folder, where):
    """The .exe files import Windows' own DLLs alone, and README.md names
    each one that twinscan.exe imports; not checked without mingw's
    objdump."""
    objdump = shutil.which("x86_64-w64-mingw32-objdump")
    if objdump is None:
        print("%s: no x86_64-w64-mingw32-objdump: the imports are not checked" % where)
        return
    with open(os.path.join(folder, "README.md")) as f:
        readme = f.read()
    for program in ("twinscan.exe", "twinscan-mkwildcat.exe"):
        dumped = must([objdump, "-p", os.path.join(folder, program)], "objdump -p " + program)
        imports = set(re.findall(r"^\s*DLL Name: (\S+)$", dumped.stdout, re.M))
        check("KERNEL32.dll" in imports and imports <= WINDOWS_DLLS,
              "%s: %s imports %s, not Windows' own DLLs alone" % (where, program, sorted(imports)))
        if program == "twinscan.exe":
            named = [dll for dll in sorted(imports)
                     if re.search(r"\b%s\b" % re.escape(dll[:-len(".dll")]), readme) is None]
            check(named == [], "%s: README.md does not name %s, which %s imports"
                  % (where, named, program))


def check_windows_readme(path, where, args):
    """The short README for Windows: plain text with CR LF line ends, for
    this version, with its parts on installing, drives and scheduled tasks."""
    if not check(os.path.exists(path), "%s: README-WINDOWS.txt" % where):
        return
    with open(path, "rb") as f:
        raw = f.read()
    check(all(b < 0x80 for b in raw), "%s: README-WINDOWS.txt is plain ASCII" % where)
    check(raw.count(b"\n") > 20 and raw.count(b"\n") == raw.count(b"\r\n"),
          "%s: README-WINDOWS.txt has CR LF line ends" % where)
    text = raw.decode("ascii", "replace")
    check(text.startswith("twinscan %s for Windows\r\n" % args["version"]),
          "%s: README-WINDOWS.txt's title: %r" % (where, text[:40]))
    for part in ("Installing", "Mapping drives", "TWINSCAN_DRIVE_C=", "schtasks /Create",
                 "twinscan /?"):
        check(part in text, "%s: README-WINDOWS.txt tells of %r" % (where, part))


def check_twinscan(command, docs, where, args, work):
    check_version(command, "twinscan", where, args)

    tree = os.path.join(work, "scan-" + where.replace(" ", "-"))
    copy_drive(os.path.join(args["source"], "examples/demo"), os.path.join(tree, "C"))
    bbs = os.path.join(tree, "C", "WILDCAT")
    env = clean_env()
    env["TWINSCAN_DRIVE_C"] = os.path.join(tree, "C")
    scan = run(command, input=b"5 ", cwd=bbs, env=env)
    check(scan.returncode == 0 and scan.stderr == b"",
          "%s: the demo scan ends with status %d, stderr %r" % (where, scan.returncode,
                                                                 scan.stderr))
    check(b"Output file is complete." in scan.stdout, "%s: the scan's final screen" % where)
    report = os.path.join(bbs, "TWINSCAN.RPT")
    if check(os.path.exists(report), "%s: the scan wrote TWINSCAN.RPT" % where):
        for sample in (os.path.join(docs, "sample-report.txt"),
                       os.path.join(args["source"], "examples/demo/sample-report.txt")):
            check(same(sample, report), "%s: the demo's report is %s" % (where, sample))


def check_mkwildcat(command, where, args, work):
    usage = run(command + ["--help"], env=clean_env(), text=True)
    check(usage.returncode == 0
          and usage.stdout.startswith("usage: twinscan-mkwildcat [OPTION]... [LISTING]\n")
          and "--bbs-name" in usage.stdout,
          "%s: twinscan-mkwildcat --help, status %d: %r" % (where, usage.returncode,
                                                            usage.stdout[:80]))
    check_version(command, "twinscan-mkwildcat", where, args)
    if command[-1].endswith(".exe"):
        # Windows' own way to ask for the help, for both programs.
        for program in (command, twinscan_beside(command)):
            helped = run(program + ["/?"], env=clean_env(), text=True)
            check(helped.returncode == 0 and helped.stdout.startswith("usage: ")
                  and helped.stderr == "",
                  "%s: %s /?, status %d: %r" % (where, os.path.basename(program[-1]),
                                                helped.returncode, helped.stdout[:40]))
    # The same words as twinscan's for the same mistakes.
    for program, name in ((command, "twinscan-mkwildcat"), (twinscan_beside(command), "twinscan")):
        for option, line in (("--frobnicate", "unrecognized option '--frobnicate'"),
                             ("-x", "invalid option -- 'x'"),
                             ("--help=1", "option '--help' doesn't allow an argument")):
            bad = run(program + [option], env=clean_env(), text=True)
            check(bad.returncode == 2 and bad.stdout == "" and bad.stderr ==
                  "%s: %s\nTry '%s --help' for more information.\n" % (name, line, name),
                  "%s: %s %s, status %d: %r" % (where, name, option, bad.returncode, bad.stderr))

    # The demo's own recipe, run with this twinscan-mkwildcat on a copy.
    demo = os.path.join(work, "demo-" + where.replace(" ", "-"))
    copy_demo(os.path.join(args["source"], "examples/demo"), demo)
    for name in ("MAKEWILD.DAT", "ALLFILES.DAT"):
        os.remove(os.path.join(demo, "C", "WILDCAT", name))
    env = clean_env()
    env["MKWILDCAT"] = command[-1]
    if len(command) > 1:
        # The recipe runs one program: a script that runs the rest.
        wrapper = os.path.join(work, "mkwildcat-" + where.replace(" ", "-"))
        with open(wrapper, "w") as f:
            f.write("#!/bin/sh\nexec %s \"$@\"\n" % " ".join("'%s'" % c for c in command))
        os.chmod(wrapper, 0o755)
        env["MKWILDCAT"] = wrapper
    made = run(["sh", os.path.join(demo, "make-demo.sh")], env=env, text=True)
    check(made.returncode == 0, "%s: make-demo.sh, status %d: %s" % (where, made.returncode,
                                                                    made.stderr))
    for name in ("MAKEWILD.DAT", "ALLFILES.DAT"):
        path = os.path.join(demo, "C", "WILDCAT", name)
        check(same(path, os.path.join(args["source"], "examples/demo/C/WILDCAT", name)),
              "%s: twinscan-mkwildcat remakes the demo's %s" % (where, name))


def twinscan_beside(command):
    """The command that runs the twinscan installed beside this
    twinscan-mkwildcat."""
    program = command[-1]
    return command[:-1] + [os.path.join(os.path.dirname(program),
                                        os.path.basename(program).replace("-mkwildcat", ""))]


def test_install(args, work):
    prefix = os.path.join(work, "prefix")
    must([args["cmake"], "--install", args["build"], "--prefix", prefix], "cmake --install")
    check_tree(prefix, "the install", args, work)

    # As a distribution's build does it: the final prefix, staged elsewhere.
    stage = os.path.join(work, "stage")
    must([args["cmake"], "--install", args["build"], "--prefix", "/usr"],
         "cmake --install with DESTDIR", env=dict(os.environ, DESTDIR=stage))
    check(set(os.listdir(stage)) == {"usr"}, "the staged install is all under usr/: %r"
          % os.listdir(stage))
    check_tree(os.path.join(stage, "usr"), "the staged install", args, work)


def cpack(args, work, generator, pattern):
    out = os.path.join(work, "out")
    must([args["cpack"], "-G", generator, "--config",
          os.path.join(args["build"], "CPackConfig.cmake"), "-B", out], "cpack -G " + generator)
    made = [n for n in os.listdir(out) if re.fullmatch(pattern, n)]
    check(len(made) == 1, "cpack -G %s made one package like %s: %r" % (generator, pattern,
                                                                       os.listdir(out)))
    return os.path.join(out, made[0]) if made else None


def check_names(names, top):
    """An archive's names: all under its top folder, none leading out."""
    check(all(n == top or n.startswith(top + "/") for n in names),
          "everything in the archive is under %s/" % top)
    check(all(not os.path.isabs(n) and ".." not in n.split("/") for n in names),
          "the archive's paths stay inside it")


def test_tgz(args, work):
    version = re.escape(args["version"])
    archive = cpack(args, work, "TGZ", r"twinscan-%s-\w+\.tar\.gz" % version)
    if archive is None:
        return
    root = os.path.join(work, "tgz")
    with tarfile.open(archive) as tar:
        top = os.path.basename(archive)[:-len(".tar.gz")]
        check_names(tar.getnames(), top)
        check(all(m.isdir() or m.isfile() for m in tar.getmembers()),
              "the archive holds only directories and files")
        tar.extractall(root)
    check_tree(os.path.join(root, top), "the .tar.gz", args, work)


def test_zip(args, work):
    version = re.escape(args["version"])
    archive = cpack(args, work, "ZIP", r"twinscan-%s-win64\.zip" % version)
    if archive is None:
        return
    root = os.path.join(work, "zip")
    with zipfile.ZipFile(archive) as z:
        top = os.path.basename(archive)[:-len(".zip")]
        check_names([n.rstrip("/") for n in z.namelist()], top)
        z.extractall(root)
    check_windows_tree(os.path.join(root, top), "the .zip", args, work)


def test_deb(args, work):
    missing = [t for t in ("dpkg-deb", "dpkg-shlibdeps", "dpkg", "file") if shutil.which(t) is None]
    if missing:
        print("%s not found: skipped" % ", ".join(missing))
        return SKIP
    arch = must(["dpkg", "--print-architecture"], "dpkg --print-architecture").stdout.strip()
    deb = cpack(args, work, "DEB", r"twinscan_%s_%s\.deb" % (re.escape(args["version"]),
                                                             re.escape(arch)))
    if deb is None:
        return 1

    def field(name):
        return must(["dpkg-deb", "-f", deb, name], "dpkg-deb -f " + name).stdout.rstrip("\n")

    check(field("Package") == "twinscan", "Package: %r" % field("Package"))
    check(field("Version") == args["version"], "Version: %r" % field("Version"))
    check(field("Section") == "utils", "Section: %r" % field("Section"))
    check(field("Architecture") == arch, "Architecture: %r" % field("Architecture"))
    check(re.fullmatch(r"[^<>]+ <[^<>@\s]+@[^<>@\s]+>", field("Maintainer")) is not None,
          "Maintainer is a name and an address: %r" % field("Maintainer"))
    # Computed by dpkg-shlibdeps from the programs' libraries, with the
    # versions their symbols need.
    depends = field("Depends")
    for library in ("libc6", "libstdc++6"):
        check(re.search(r"(^|, )%s \(>= [^)]+\)" % re.escape(library), depends) is not None,
              "Depends names %s with a version: %r" % (library, depends))
    description = field("Description").split("\n")
    check(len(description) > 1 and description[0].strip() != ""
          and all(line.startswith(" ") for line in description[1:]),
          "Description has a summary and an extended part: %r" % description)

    listing = must(["dpkg-deb", "-c", deb], "dpkg-deb -c").stdout.splitlines()
    for line in listing:
        fields = line.split()
        check(fields[1] == "root/root", "owned by root: %s" % line)
        check(fields[-1].startswith("./usr/") or fields[-1] == "./", "under /usr: %s" % line)
    modes = {line.split()[-1]: line.split()[0] for line in listing}
    for program in ("./usr/bin/twinscan", "./usr/bin/twinscan-mkwildcat"):
        check(modes.get(program) == "-rwxr-xr-x", "%s mode %r" % (program, modes.get(program)))
    for document in EXPECTED_DEB - {"bin/twinscan", "bin/twinscan-mkwildcat"}:
        path = "./usr/" + document
        check(modes.get(path) == "-rw-r--r--", "%s mode %r" % (path, modes.get(path)))

    root = os.path.join(work, "root")
    must(["dpkg-deb", "-x", deb, root], "dpkg-deb -x")
    check(set(os.listdir(root)) == {"usr"}, "the package unpacks to usr/ alone: %r"
          % os.listdir(root))
    check_tree(os.path.join(root, "usr"), "the .deb", args, work, EXPECTED_DEB)
    return None


def test_lintian(args, work):
    """No lintian error or warning on the .deb (its informational tags are
    printed for a reader, not held against it)."""
    missing = [t for t in ("lintian", "dpkg-shlibdeps", "dpkg") if shutil.which(t) is None]
    if missing:
        print("%s not found: skipped" % ", ".join(missing))
        return SKIP
    arch = must(["dpkg", "--print-architecture"], "dpkg --print-architecture").stdout.strip()
    deb = cpack(args, work, "DEB", r"twinscan_%s_%s\.deb" % (re.escape(args["version"]),
                                                             re.escape(arch)))
    if deb is None:
        return 1
    # --no-override: an override in the package could not hide a tag.
    result = run(["lintian", "--display-info", "--no-override", "--fail-on", "error,warning",
                  deb], text=True, timeout=300)
    print(result.stdout, end="")
    bad = [line for line in result.stdout.splitlines() if re.match(r"[EW]: ", line)]
    check(bad == [], "lintian: %d errors and warnings:\n%s" % (len(bad), "\n".join(bad)))
    check(result.returncode == 0, "lintian's status %d: %r" % (result.returncode, result.stderr))
    return None


def main():
    kinds = {"install": test_install, "tgz": test_tgz, "deb": test_deb, "zip": test_zip,
             "lintian": test_lintian}
    if sys.argv[1:2] == ["zip"]:
        if len(sys.argv) != 9:
            print(__doc__)
            return 2
    elif len(sys.argv) != 7 or sys.argv[1] not in kinds:
        print(__doc__)
        return 2
    args = dict(zip(("build", "source", "version", "cmake", "cpack", "wine_run", "wine_prefix"),
                    sys.argv[2:]))
    args["build"] = os.path.abspath(args["build"])
    args["source"] = os.path.abspath(args["source"])
    work = tempfile.mkdtemp(prefix="twinscan-package-")
    try:
        status = kinds[sys.argv[1]](args, work)
        if status is not None and not failures:
            return status
    except (RuntimeError, subprocess.TimeoutExpired) as e:
        failures.append(str(e))
        print("FAIL: %s" % e)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    if failures:
        print("%d failed" % len(failures))
        return 1
    print("%s ok" % sys.argv[1])
    return 0


if __name__ == "__main__":
    sys.exit(main())
