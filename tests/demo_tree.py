"""Copies of the demo BBS of examples/demo for the tests to run on: the tree
as the sources ship it, without what a run of the demo leaves in it (the
README's own examples write TWINSCAN.RPT, a CSV list or an -o report into
C/WILDCAT), so that a test finds only what it wrote itself."""

import os
import shutil

# The BBS's files, all that the demo's drive C: ships.
DATA_FILES = ("MAKEWILD.DAT", "ALLFILES.DAT")


def copy_drive(demo, target):
    """The demo's drive C: (examples/demo/C) at `target`: WILDCAT/ with the
    two data files alone."""
    os.makedirs(os.path.join(target, "WILDCAT"))
    for name in DATA_FILES:
        shutil.copy2(os.path.join(demo, "C", "WILDCAT", name), os.path.join(target, "WILDCAT"))


def copy_demo(demo, target):
    """The whole demo folder at `target` (which may exist): its scripts and
    listing as they are, and its drive C: as copy_drive makes it."""
    shutil.copytree(demo, target, ignore=lambda folder, names: ["C"] if folder == demo else [],
                    dirs_exist_ok=True)
    copy_drive(demo, os.path.join(target, "C"))
