"""The environment of a child interpreter that the tests start: a module
built outside .venv (KORVANE_MODULE_DIR, see conftest.py) is found by the
child too."""

import os


def child_env():
    env = dict(os.environ)
    module_dir = env.get("KORVANE_MODULE_DIR")
    if module_dir:
        env["PYTHONPATH"] = os.pathsep.join(filter(None, [module_dir, env.get("PYTHONPATH")]))
    return env
