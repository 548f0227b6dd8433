# Test set-up for the _korvane extension module.
#
# The tests import the installed module. For a local build, point
# KORVANE_MODULE_DIR (or PYTHONPATH) at the folder that holds the built
# _korvane extension.
import os
import sys

_module_dir = os.environ.get("KORVANE_MODULE_DIR")
if _module_dir:
    sys.path.insert(0, _module_dir)
