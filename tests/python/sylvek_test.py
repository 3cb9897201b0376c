# The Python module judged against the sylvek command: the same trees bit for bit, the same
# refusals and parameter listing, and builds that a second thread can cancel.
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest
from pathlib import Path

import numpy as np

import sylvek

COMMAND = os.environ["SYLVEK_COMMAND"]
PRESETS = Path(os.environ["SYLVEK_SOURCE_DIR"]) / "presets"


def run_command(*args):
    return subprocess.run([COMMAND, *args], capture_output=True, text=True, timeout=120)


def command_dump(folder, *args):
    """The dump `sylvek build ARGS -o dump.json` writes, read back."""
    path = Path(folder) / "dump.json"
    result = run_command("build", "--quiet", *args, "-o", str(path))
    if result.returncode != 0:
        raise AssertionError(result.stderr)
    return json.loads(path.read_text())


def bits(array):
    """An array's exact bits: float32 as uint32, float64 as uint64, so -0.0, 0.0 and NaNs are told apart."""
    array = np.ascontiguousarray(array)
    if array.dtype == np.float64:
        return array.view(np.uint64)
    return array.view(np.uint32) if array.dtype == np.float32 else array


def as_float32(values, shape):
    """Dump numbers (doubles, "nan"/"inf" as strings) rounded to the module's float32."""
    return np.array(values, dtype=np.float64).astype(np.float32).reshape(shape)


def instance_matrix(instance):
    """The dump's instance as the 4×4 the module gives: axes × scale in columns, position last."""
    m = np.eye(4)
    for column, (axis, scale) in enumerate(zip(instance["axes"], instance["scale"])):
        m[:3, column] = np.array(axis, dtype=np.float64) * scale
    m[:3, 3] = instance["position"]
    return m.astype(np.float32)


# A leaf file in cm (so that the command reads it as the module is given it) and the same mesh
# in the host's space: z mirrored, each face's winding reversed, a triangle repeating c as d.
LEAF_OBJ = """v 0 0 0
v 1.5 0 0.25
v 1.5 6 0.5
v 0 6 -0.75
v 0.75 9 0
vt 0 0
f 1 2 3 4
f 4 3 5
"""
LEAF_POINTS = np.array(
    [[0, 0, 0], [1.5, 0, -0.25], [1.5, 6, -0.5], [0, 6, 0.75], [0.75, 9, 0]], np.float32
)
LEAF_POLYGONS = np.array([[0, 3, 2, 1], [3, 4, 2, 2]], np.int32)


class DumpEquality(unittest.TestCase):
    """The module's arrays are the command's dump, bit for bit."""

    def assert_same_tree(self, dump, tree):
        children = dump["output"]["children"]
        meshes = [c for c in children if c["type"] == "polygon"]
        instances = [c for c in children if c["type"] == "instance"]
        mesh = meshes[0]
        points = np.array(mesh["points"], dtype=np.float64).reshape(-1, 3)
        # The growth is single precision: its points are floats, kept exactly.
        np.testing.assert_array_equal(tree.points.astype(np.float64), points)
        np.testing.assert_array_equal(tree.quads, np.array(mesh["polygons"]).reshape(-1, 4))
        # The host's UVWs are doubles; the module gives each rounded to the nearest float32.
        self.assertEqual(tree.uvw.shape, (len(mesh["polygons"]), 4, 3))
        self.assertEqual(tree.uvw.dtype, np.float64)
        np.testing.assert_array_equal(
            bits(tree.uvw), bits(np.array(mesh["uvw"], dtype=np.float64).reshape(-1, 4, 3)))
        np.testing.assert_array_equal(tree.leaf_slots, [i["source"] for i in instances])
        expected = np.array([instance_matrix(i) for i in instances], np.float32).reshape(-1, 4, 4)
        np.testing.assert_array_equal(bits(tree.leaf_matrices), bits(expected))
        self.assertEqual(tree.points.dtype, np.float32)
        self.assertEqual(tree.quads.dtype, np.int32)
        self.assertEqual(tree.leaf_slots.dtype, np.int32)

    def test_presets_build_as_the_command_builds_them(self):
        shipped = sylvek.presets()
        self.assertEqual(sorted(shipped), sorted(p.stem for p in PRESETS.glob("*.json")))
        cases = [("default tree", ["--leaf", "builtin"], {"leaves": ["builtin"]})]
        cases += [("default_preset()", ["--leaf", "builtin"], sylvek.default_preset())]
        cases += [(n, ["--preset", str(PRESETS / f"{n}.json")], p) for n, p in shipped.items()]
        with tempfile.TemporaryDirectory() as folder:
            for name, args, preset in cases:
                with self.subTest(name):
                    self.assert_same_tree(command_dump(folder, *args), sylvek.build(preset))

    def test_roots_and_a_given_leaf_mesh(self):
        roots = {"parameters": {"ROOT_ENABLE": True, "ROOT_LEVELS": 3}, "leaves": ["builtin"]}
        with tempfile.TemporaryDirectory() as folder:
            obj = Path(folder) / "leaf.obj"
            obj.write_text(LEAF_OBJ)
            with self.subTest("roots"):
                dump = command_dump(folder, "--set", "ROOT_ENABLE=true", "--set", "ROOT_LEVELS=3",
                                    "--leaf", "builtin")
                self.assert_same_tree(dump, sylvek.build(roots))
            with self.subTest("leaf mesh in slot 1"):
                dump = command_dump(folder, "--unit", "cm", "--set", "LEAF_COUNT=4",
                                    "--set", "LEAF_RATIO=50", "--leaf", "builtin", str(obj))
                preset = {"parameters": {"LEAF_COUNT": 4, "LEAF_RATIO": 50}, "leaves": ["builtin"]}
                tree = sylvek.build(preset, leaves=(None, (LEAF_POINTS, LEAF_POLYGONS)))
                self.assertIn(1, tree.leaf_slots)
                self.assert_same_tree(dump, tree)

    def test_skeleton_describes_the_mesh_it_comes_with(self):
        preset = {"parameters": {"ROOT_ENABLE": True}, "leaves": ["builtin"]}
        plain = sylvek.build(preset)
        tree = sylvek.build(preset, skeleton=True)
        self.assertIsNone(plain.skeleton)
        np.testing.assert_array_equal(plain.points, tree.points)  # recording changes nothing
        s = tree.skeleton
        self.assertIn(1, s["tube_kind"])  # the roots' tubes
        self.assertEqual(s["ring_centre"].shape, (s["ring_radius"].shape[0], 3))
        self.assertEqual(s["tube_ring_count"].sum(), s["ring_radius"].shape[0])
        # Ring r of a tube is points first_point + r·sides …; the last tube's ends the mesh.
        last = np.argmax(s["tube_first_point"] + s["tube_ring_count"] * s["tube_sides"])
        end = s["tube_first_point"][last] + s["tube_ring_count"][last] * s["tube_sides"][last]
        self.assertLessEqual(end, tree.points.shape[0])
        self.assertEqual(s["leaf_tube"].shape, tree.leaf_slots.shape)
        self.assertTrue(np.all((s["leaf_tube"] >= 0) & (s["leaf_tube"] < len(s["tube_kind"]))))


class Refusals(unittest.TestCase):
    """Refusals and bad input raise, naming the reason."""

    def test_refused_tree_carries_the_modules_reason(self):
        settings = {"BRANCH_LEVELS": 12, "BRANCH_CHILDREN": 9}
        result = run_command("build", "--quiet", *[a for k, v in settings.items()
                                                   for a in ("--set", f"{k}={v}")])
        self.assertEqual(result.returncode, 4, result.stderr)
        reason = result.stderr.strip().removeprefix("sylvek: tree: ")
        with self.assertRaises(sylvek.RefusedError) as caught:
            sylvek.build({"parameters": settings})
        self.assertEqual(str(caught.exception), reason)

    def test_bad_input_is_refused_with_its_rule(self):
        points, polygons = LEAF_POINTS, LEAF_POLYGONS
        cases = [
            ({"parameters": {"BRANCH_LEVELZ": 3}}, (None, None), "did you mean BRANCH_LEVELS"),
            ({"parameters": {"BRANCH_SIDES": 80}}, (None, None), "BRANCH_SIDES is 80"),
            ({"parameters": {"BRANCH_TILT": float("nan")}}, (None, None), "BRANCH_TILT is nan"),
            ({"parameters": {"BRANCH_LEVELS": {1, 2}}}, (None, None), "preset: not JSON"),
            ({"leaves": ["leaf.obj"]}, (None, None), "pass its mesh as arrays"),
            ({}, ((points[:, :2], polygons),), "points must be an (N, 3)"),
            ({}, ((points, polygons[:, :3]),), "polygons must be an (M, 4)"),
            ({}, ((points, polygons + 3),), "polygon 0 has a corner outside its 5 points"),
            ({}, ((points + np.inf, polygons),), "not a finite number"),
            ({}, (None, (points, polygons)), "fill slot 0 first"),
            ({}, ((points, polygons),) * 3, "at most two leaf sources"),
        ]
        for preset, leaves, words in cases:
            with self.subTest(words):
                with self.assertRaises(ValueError) as caught:
                    sylvek.build(preset, leaves=leaves)
                self.assertIn(words, str(caught.exception))

    def test_the_callers_preset_is_left_as_it_was(self):
        preset = {"parameters": {"BRANCH_TILT": float("nan")}}
        with self.assertRaises(ValueError):
            sylvek.build(preset)
        self.assertIsInstance(preset["parameters"]["BRANCH_TILT"], float)


class Cancelling(unittest.TestCase):
    """A build on another thread stops soon after Cancel.cancel(), and holds no GIL meanwhile."""

    def test_cancel_from_the_main_thread(self):
        big = {"parameters": {"BRANCH_LEVELS": 8, "BRANCH_CHILDREN": 6}, "leaves": ["builtin"]}
        cancel = sylvek.Cancel()
        outcome = {}

        def build():
            try:
                sylvek.build(big, cancel=cancel)
                outcome["result"] = "built"
            except sylvek.Cancelled:
                outcome["result"] = "cancelled"

        worker = threading.Thread(target=build)
        worker.start()
        # The main thread runs Python while the build goes on; a held GIL would stall it here
        # until the build ended, and the cancel would come too late.
        # The wait is short: on an idle machine the build itself takes a few tenths of a second.
        spins, start = 0, time.monotonic()
        while time.monotonic() - start < 0.05:
            spins += 1
        self.assertTrue(worker.is_alive(), "the build ended before it could be cancelled")
        cancel.cancel()
        self.assertTrue(cancel.cancelled)
        worker.join(timeout=60)
        self.assertFalse(worker.is_alive(), "the cancelled build did not stop")
        self.assertEqual(outcome.get("result"), "cancelled")
        self.assertGreater(spins, 1000)
        # The module builds again afterwards.
        self.assertGreater(sylvek.build({"leaves": ["builtin"]}).points.shape[0], 0)


class Description(unittest.TestCase):
    """parameters() and enabled() read the module's description and query."""

    UNITS = {"degrees": "deg", "length": "cm", "percent": "%", "": ""}

    def test_parameters_match_the_command_listing(self):
        listing = json.loads(run_command("params", "--json").stdout)
        parameters = sylvek.parameters()
        self.assertEqual([p["id"] for p in parameters], [p["id"] for p in listing])
        for mine, theirs in zip(parameters, listing):
            with self.subTest(theirs["identifier"]):
                for key in ("identifier", "type", "group", "min", "max", "label", "initial"):
                    self.assertEqual(mine[key], theirs[key], key)
                self.assertEqual(mine["unit"], self.UNITS[theirs["unit"]])
                self.assertEqual(mine["read_only"], theirs["readOnly"])
                self.assertIsInstance(mine["group_label"], str)
        self.assertEqual(sylvek.unit, "cm")

    def test_enabled_greys_out_what_the_module_greys_out(self):
        identifiers = [p["identifier"] for p in sylvek.parameters()]
        single = sylvek.enabled({"parameters": {"LEAF_COUNT": 1, "LEAF_SEGMENTS": 0}})
        several = sylvek.enabled({"parameters": {"LEAF_COUNT": 8, "LEAF_SEGMENTS": 7}})
        self.assertEqual(list(single), identifiers)
        self.assertFalse(single["LEAF_SPIN"])
        self.assertTrue(several["LEAF_SPIN"])
        self.assertTrue(single["BRANCH_LEVELS"])


class Installed(unittest.TestCase):
    """An installed module, moved elsewhere, still finds its plug-in and presets."""

    def test_moved_installation_imports_and_builds(self):
        with tempfile.TemporaryDirectory() as folder:
            installed, moved = Path(folder) / "installed", Path(folder) / "moved"
            subprocess.run([os.environ["SYLVEK_CMAKE"], "--install",
                            os.environ["SYLVEK_BINARY_DIR"], "--prefix", str(installed)],
                           check=True, capture_output=True)
            shutil.move(installed, moved)
            script = ("import sys; sys.path.insert(0, sys.argv[1]); import sylvek; "
                      "print(sylvek.__file__); "
                      "print(sylvek.build(sylvek.presets()['oak']).leaf_slots.shape[0])")
            environment = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
            result = subprocess.run([sys.executable, "-c", script,
                                     str(moved / "lib/sylvek/python")],
                                    capture_output=True, text=True, env=environment)
            self.assertEqual(result.returncode, 0, result.stderr)
            module_file, leaves = result.stdout.split()
            self.assertTrue(module_file.startswith(str(moved)), module_file)
            self.assertGreater(int(leaves), 0)


if __name__ == "__main__":
    unittest.main()
