# Finds the `sylvek` Python module: in the add-on's runtime folder (where
# scripts/install-blender-addon installs it with the plug-in it loads), on SYLVEK_PYTHON_PATH,
# or wherever Python already finds it.
import importlib
import os
import sys


def load():
    """Imports and returns the sylvek module; raises ImportError saying where it looked."""
    here = os.path.dirname(os.path.abspath(__file__))
    given = os.environ.get("SYLVEK_PYTHON_PATH", "").split(os.pathsep)
    places = [os.path.join(here, "runtime", "lib", "sylvek", "python")] + [p for p in given if p]
    for place in places:
        if place not in sys.path:
            sys.path.append(place)
    try:
        return importlib.import_module("sylvek")
    except ImportError as error:
        raise ImportError(f"the sylvek module was not found in {', '.join(places)} nor on "
                          f"Python's path ({error}); run scripts/install-blender-addon") from error
