# Finds the `sylvek` Python module: beside the add-on (where the install script copies it), on
# SYLVEK_PYTHON_PATH, or wherever Python already finds it.
import importlib
import os
import sys


def load():
    """Imports and returns the sylvek module; raises ImportError saying where it looked."""
    here = os.path.dirname(os.path.abspath(__file__))
    places = [here] + [p for p in os.environ.get("SYLVEK_PYTHON_PATH", "").split(os.pathsep) if p]
    for place in places:
        if place not in sys.path:
            sys.path.append(place)
    try:
        return importlib.import_module("sylvek")
    except ImportError as error:
        raise ImportError(f"the sylvek module was not found in {', '.join(places)} nor on "
                          f"Python's path ({error}); run scripts/install-blender-addon") from error
