"""What the tests of twinscan.exe under wine share: their command line, the
Windows name of a host path, and a copy of the demo BBS to run on."""

import argparse
import os
import shutil
import tempfile

from demo_tree import copy_drive


def parse_arguments(description, reference=False):
    """--wine-run SCRIPT --prefix DIR [--reference LINUX_BINARY] EXE DEMO_DIR"""
    parser = argparse.ArgumentParser(description=description)
    parser.add_argument("--wine-run", required=True, help="cmake/wine-run.sh")
    parser.add_argument("--prefix", required=True, help="the wine prefix to run in")
    if reference:
        parser.add_argument("--reference", default="", help="the Linux build of twinscan")
    parser.add_argument("exe", help="twinscan.exe")
    parser.add_argument("demo", help="examples/demo")
    return parser.parse_args()


def windows_command(args, *arguments):
    """The command that runs twinscan.exe with these arguments under wine."""
    return [os.path.abspath(args.wine_run), os.path.abspath(args.prefix),
            os.path.abspath(args.exe), *arguments]


def windows_path(path):
    """The name wine gives a host path: the host's / is drive Z:."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


class DemoCopy:
    """A fresh copy of the demo's drive C: as shipped in a temporary
    directory, removed again at the end: drive() is C:, bbs() the BBS
    directory C:\\WILDCAT."""

    def __init__(self, demo, name):
        self.work = tempfile.mkdtemp(prefix="twinscan-%s-" % name)
        copy_drive(demo, self.drive())
        os.makedirs(self.path("WORK"))

    def drive(self):
        return os.path.join(self.work, "C")

    def bbs(self):
        return self.path("WILDCAT")

    def path(self, *parts):
        return os.path.join(self.drive(), *parts)

    def remove(self):
        shutil.rmtree(self.work, ignore_errors=True)
