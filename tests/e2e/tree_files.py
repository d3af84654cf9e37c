"""Where the tree's fixtures are, the recordings several tests replay, and
a program of tools/ (no .py suffix) loaded as a module."""

import importlib.machinery
import os
import types

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
FIXTURES = os.path.join(ROOT, "tests", "fixtures")
PEN = os.path.join(FIXTURES, "devices", "wacom-intuos5-pen.evemu")
# A real tablet and 2.2 s of its pen moving in range: 2181 events, 444
# frames, 52 KB as the node hands them out.
INTUOS4 = os.path.join(FIXTURES, "corpus", "wacom-intuos4-6x9.evemu")
STYLUS_MOVE = os.path.join(FIXTURES, "corpus", "wacom-intuos4-6x9-stylus-move.evemu")


def load_program(path, name):
    """The program at `path` as module `name`, its __file__ the program's,
    as when it runs."""
    loader = importlib.machinery.SourceFileLoader(name, path)
    module = types.ModuleType(loader.name)
    module.__file__ = path
    loader.exec_module(module)
    return module
