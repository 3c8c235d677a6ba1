#!/usr/bin/env python3
"""The .exe files' resources under wine, read by the Windows calls that
Explorer and installers use (windows_resources_probe.exe): a version
resource with the project's version, each program's own names and the
licence's copyright line; an application manifest that declares Windows 10,
the UTF-8 code page, long paths and no elevation. Then the UTF-8 code page
at work: twinscan-mkwildcat.exe, whose arguments and file names go through
the C runtime's narrow texts, reads a listing and writes its files in a
folder whose name the old code page cannot hold.

    windows_resources_test.py --wine-run SCRIPT --prefix DIR --probe PROBE.exe
                              --version VERSION TWINSCAN.exe MKWILDCAT.exe"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from tmux_pane import FAILURES, check  # noqa: E402
from wine_host import windows_path  # noqa: E402

WINDOWS_10 = "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"
NS = {
    "asm1": "urn:schemas-microsoft-com:asm.v1",
    "asm3": "urn:schemas-microsoft-com:asm.v3",
    "compat": "urn:schemas-microsoft-com:compatibility.v1",
    "ws2016": "http://schemas.microsoft.com/SMI/2016/WindowsSettings",
    "ws2019": "http://schemas.microsoft.com/SMI/2019/WindowsSettings",
}


def parse_arguments():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--wine-run", required=True)
    parser.add_argument("--prefix", required=True)
    parser.add_argument("--probe", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("twinscan")
    parser.add_argument("mkwildcat")
    return parser.parse_args()


ARGS = parse_arguments()


def wine(*command, **kwargs):
    return subprocess.run([os.path.abspath(ARGS.wine_run), os.path.abspath(ARGS.prefix),
                           *command], capture_output=True, timeout=60, check=False, **kwargs)


def probe(program):
    """The probe's findings: the version's fields, and the manifest's bytes."""
    result = wine(os.path.abspath(ARGS.probe), windows_path(program))
    text, _, manifest = result.stdout.partition(b"Manifest:\n")
    fields = dict(line.split("=", 1) for line in text.decode("utf-8").splitlines() if "=" in line)
    return result.returncode, fields, manifest


def check_program(program):
    name = os.path.basename(program)
    status, fields, manifest = probe(program)
    check(status == 0, "%s: the probe found a version and a manifest (status %d, %r)"
          % (name, status, fields))
    four_parts = ".".join((ARGS.version.split(".") + ["0"] * 4)[:4])
    expected = {
        "Fixed": four_parts,
        "FixedProduct": four_parts,
        "FileType": "1",  # VFT_APP
        "FileVersion": ARGS.version,
        "ProductVersion": ARGS.version,
        "ProductName": "twinscan",
        "InternalName": name[:-len(".exe")],
        "OriginalFilename": name,
        "CompanyName": "the twinscan authors",
    }
    for field, value in expected.items():
        check(fields.get(field) == value, "%s: %s is %r, not %r" % (name, field, fields.get(field),
                                                                   value))
    check(fields.get("LegalCopyright", "").startswith("Copyright (c) "),
          "%s: LegalCopyright %r" % (name, fields.get("LegalCopyright")))
    check(len(fields.get("FileDescription", "")) > 10,
          "%s: FileDescription %r" % (name, fields.get("FileDescription")))

    try:
        root = ElementTree.fromstring(manifest)
    except ElementTree.ParseError as e:
        check(False, "%s: the manifest is XML: %s: %r" % (name, e, manifest[:200]))
        return
    check(root.tag == "{%s}assembly" % NS["asm1"], "%s: the manifest's root %r" % (name, root.tag))
    settings = "asm3:application/asm3:windowsSettings/"
    code_page = root.findtext(settings + "ws2019:activeCodePage", namespaces=NS)
    check(code_page == "UTF-8", "%s: activeCodePage %r" % (name, code_page))
    long_paths = root.findtext(settings + "ws2016:longPathAware", namespaces=NS)
    check(long_paths == "true", "%s: longPathAware %r" % (name, long_paths))
    systems = [e.get("Id") for e in root.findall(
        "compat:compatibility/compat:application/compat:supportedOS", NS)]
    check(WINDOWS_10 in systems, "%s: supportedOS %r names Windows 10" % (name, systems))
    level = root.find("asm3:trustInfo/asm3:security/asm3:requestedPrivileges/"
                      "asm3:requestedExecutionLevel", NS)
    check(level is not None and level.get("level") == "asInvoker",
          "%s: requestedExecutionLevel %r" % (name, None if level is None else level.attrib))


def check_utf8_names():
    """A listing read from, and the files written to, a folder named beyond
    the old code page: the same bytes as from a plain ASCII folder."""
    work = tempfile.mkdtemp(prefix="twinscan-resources-")
    try:
        listing = b"PKZ110.EXE 163840 1990-06-01 1\nPKZ204G.EXE 202574 1993-02-01 1\n"
        results = {}
        for folder in ("plain", "J\u00fcrgen \u0141\u00f3d\u017a \u4e1c"):
            where = os.path.join(work, folder)
            os.makedirs(where)
            with open(os.path.join(where, "files.txt"), "wb") as f:
                f.write(listing)
            made = wine(os.path.abspath(ARGS.mkwildcat), "--out",
                        windows_path(os.path.join(where, "WILDCAT")),
                        windows_path(os.path.join(where, "files.txt")),
                        env=dict(os.environ, LC_ALL="C.UTF-8"))
            check(made.returncode == 0 and made.stderr == b"",
                  "mkwildcat in %r: status %d, %r" % (folder, made.returncode, made.stderr))
            files = {}
            for name in ("MAKEWILD.DAT", "ALLFILES.DAT"):
                path = os.path.join(where, "WILDCAT", name)
                files[name] = open(path, "rb").read() if os.path.exists(path) else None
            results[folder] = files
        plain, beyond = results.values()
        check(plain["ALLFILES.DAT"] is not None, "mkwildcat wrote the plain folder's files")
        check(beyond == plain, "the same files in the folder beyond the old code page")
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    for program in (ARGS.twinscan, ARGS.mkwildcat):
        check_program(program)
    check_utf8_names()
    print("failures: %d" % len(FAILURES) if FAILURES else "all passed")
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
