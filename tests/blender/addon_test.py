# The Blender add-on, driven headless the way a user drives it: add a tree, give it a leaf
# source, move a slider, type a value out of range, save and reopen, bake it, and export it with
# Blender's own glTF exporter. Counts and points are checked against the `sylvek` command.
#
#   blender -b --factory-startup --python-exit-code 1 --python addon_test.py -- \
#       SYLVEK_COMMAND PYTHON_MODULE_DIR ADDON_PARENT_DIR WORK_DIR
#
# Every check prints one line, PASS or FAIL, with what it measured; any FAIL exits non-zero.

import json
import os
import struct
import subprocess
import sys
import time

import bpy
import numpy

COMMAND, MODULE_DIR, ADDON_PARENT, WORK = sys.argv[sys.argv.index("--") + 1:][:4]
os.environ["SYLVEK_PYTHON_PATH"] = MODULE_DIR
sys.path.insert(0, ADDON_PARENT)
os.makedirs(WORK, exist_ok=True)

# Debian 12's Blender 3.4 glTF add-on still calls numpy.bool, which numpy 1.24 removed.
if "bool" not in vars(numpy):
    numpy.bool = bool

import sylvek_tree  # noqa: E402
from sylvek_tree import description, module, operators, panel, rebuild  # noqa: E402

sylvek = module.load()

failures = []


def report(ok, check, detail):
    print(f"{'PASS' if ok else 'FAIL'} {check}: {detail}", flush=True)
    if not ok:
        failures.append(check)


def command_stats(*arguments):
    """`sylvek build --stats` of the default tree with the settings given, without leaves."""
    out = subprocess.run([COMMAND, "build", "--quiet", "--stats", *arguments],
                         check=True, capture_output=True, text=True).stdout
    return json.loads(out)


def counts(tree_object):
    mesh = tree_object.data
    return len(mesh.vertices), len(mesh.polygons)


def leaves_of(tree_object):
    return next(c for c in tree_object.children if c.get("sylvek_leaves"))


def instance_matrices(tree_object):
    """The world matrices (K, 4, 4) of the tree's evaluated leaf instances."""
    leaves = leaves_of(tree_object)
    depsgraph = bpy.context.evaluated_depsgraph_get()
    return numpy.array([numpy.array(i.matrix_world) for i in depsgraph.object_instances
                        if i.is_instance and i.parent and i.parent.original == leaves])


def evaluated_instances(tree_object):
    return len(instance_matrices(tree_object))


def gltf_node_matrix(node):
    """A glTF node's local matrix from its translation, rotation (x, y, z, w) and scale."""
    if "matrix" in node:
        return numpy.array(node["matrix"], dtype=numpy.float64).reshape(4, 4).T
    x, y, z, w = node.get("rotation", [0, 0, 0, 1])
    rotation = numpy.array([
        [1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)],
        [2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)],
        [2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)]])
    matrix = numpy.eye(4)
    matrix[:3, :3] = rotation * numpy.array(node.get("scale", [1, 1, 1]))
    matrix[:3, 3] = node.get("translation", [0, 0, 0])
    return matrix


# glTF's axes (y up) into Blender's (z up), as Blender's glTF importer turns them.
GLTF_TO_BLENDER = numpy.array([[1, 0, 0, 0], [0, 0, -1, 0], [0, 1, 0, 0], [0, 0, 0, 1]], float)


def add_tree():
    bpy.ops.mesh.sylvek_tree_add()
    rebuild.wait()
    return bpy.context.active_object


def set_value(tree_object, identifier, value):
    setattr(tree_object.sylvek, identifier, value)
    rebuild.wait()


def glb_positions(path, mesh_index=0):
    """The POSITION arrays of every primitive of one mesh of a .glb, as (N, 3) float32."""
    with open(path, "rb") as f:
        data = f.read()
    length = struct.unpack_from("<I", data, 12)[0]
    document = json.loads(data[20:20 + length])
    binary = data[20 + length + 8:]
    arrays = []
    for primitive in document["meshes"][mesh_index]["primitives"]:
        accessor = document["accessors"][primitive["attributes"]["POSITION"]]
        view = document["bufferViews"][accessor["bufferView"]]
        start = view.get("byteOffset", 0) + accessor.get("byteOffset", 0)
        stride = view.get("byteStride", 12)
        raw = numpy.frombuffer(binary, dtype=numpy.uint8, count=stride * accessor["count"],
                               offset=start).reshape(-1, stride)[:, :12]
        arrays.append(raw.copy().view(numpy.float32).reshape(-1, 3))
    return numpy.concatenate(arrays), document


def check_registers():
    # Enabling, disabling and enabling again, as the preferences' checkbox does.
    sylvek_tree.register()
    sylvek_tree.unregister()
    gone = not (hasattr(bpy.types.Object, "sylvek")
                or hasattr(bpy.types, "MESH_OT_sylvek_tree_add"))
    report(gone and rebuild.forget not in bpy.app.handlers.load_pre, "unregisters",
           "the settings, the operators and the handlers are gone")
    sylvek_tree.register()
    report(hasattr(bpy.types.Object, "sylvek") and hasattr(bpy.types, "MESH_OT_sylvek_tree_add"),
           "registers", "the settings and Add > Mesh > Sylvek Tree exist")
    names = [cls.bl_idname for cls in operators.CLASSES]
    report("SYLVEK_MT_presets" in names, "presets menu", "the species menu is registered")


def check_default_tree():
    bpy.ops.wm.read_factory_settings(use_empty=True)
    tree_object = add_tree()
    expected = command_stats()
    got = counts(tree_object)
    report(got == (4544, 3904) and got == (expected["points"], expected["polygons"]),
           "default tree", f"{got[0]} points, {got[1]} polygons; the command: "
           f"{expected['points']}, {expected['polygons']}")
    z = numpy.array([v.co.z for v in tree_object.data.vertices])
    height = z.max() - z.min()
    report(abs(height - 2.909) < 0.001, "metres", f"the default tree is {height:.4f} m tall")
    return tree_object


def check_leaf_source(tree_object):
    bpy.ops.mesh.primitive_plane_add(size=0.05)
    leaf = bpy.context.active_object
    leaf.name = "Leaf"
    bpy.context.view_layer.objects.active = tree_object
    tree_object.sylvek.leaf_source_1 = leaf
    rebuild.wait()
    expected = command_stats("--leaf", "builtin")["instances"]
    got = evaluated_instances(tree_object)
    report(got == 64 and got == expected, "leaf instances",
           f"{got} evaluated instances; the command: {expected}")


def check_leaf_matrices(tree_object):
    """Every leaf sits, turns and scales as the command's glTF file places it."""
    path = os.path.join(WORK, "leaves-command.glb")
    subprocess.run([COMMAND, "build", "--quiet", "--leaf", "builtin", "-o", path], check=True)
    _, document = glb_positions(path)
    theirs = numpy.array([GLTF_TO_BLENDER @ gltf_node_matrix(n) @ GLTF_TO_BLENDER.T
                          for n in document["nodes"] if n.get("name", "").startswith("Instance")])
    ours = instance_matrices(tree_object)
    if ours.shape != theirs.shape:
        report(False, "leaf matrices", f"{len(ours)} instances; the command's file: {len(theirs)}")
        return
    order = lambda m: numpy.lexsort(numpy.round(m[:, :3, 3], 5).T)  # noqa: E731
    difference = numpy.abs(ours[order(ours)] - theirs[order(theirs)]).max()
    report(difference < 1e-5, "leaf matrices",
           f"{len(ours)} leaves; largest difference from the command's file {difference:.2e}")


def check_slider(tree_object):
    set_value(tree_object, "BRANCH_LEVELS", 6)
    expected = command_stats("--set", "BRANCH_LEVELS=6")
    got = counts(tree_object)
    report(got == (expected["points"], expected["polygons"]), "BRANCH_LEVELS rebuilds",
           f"{got[0]} points, {got[1]} polygons; the command: "
           f"{expected['points']}, {expected['polygons']}")
    got_leaves = evaluated_instances(tree_object)
    expected_leaves = command_stats("--set", "BRANCH_LEVELS=6", "--leaf", "builtin")["instances"]
    report(got_leaves == expected_leaves, "leaves follow",
           f"{got_leaves} instances; the command: {expected_leaves}")


def check_newest_wins(tree_object):
    # Three settings in a row: only the last one's tree lands.
    for levels in (9, 2, 5):
        tree_object.sylvek.BRANCH_LEVELS = levels
    rebuild.wait()
    expected = command_stats("--set", "BRANCH_LEVELS=5")
    got = counts(tree_object)
    report(got == (expected["points"], expected["polygons"]), "newest setting wins",
           f"{got[0]} points after 9, 2, 5; the command at 5: {expected['points']}")


def check_cancel(tree_object):
    """A setting made while a big tree grows cancels that build."""
    settings = tree_object.sylvek
    before = dict(rebuild.counts)
    big = json.loads(settings.preset)
    big["parameters"].update(BRANCH_CHILDREN=5, BRANCH_SIDES=32, BRANCH_LEVELS=8)
    description.show(settings, big)  # millions of points: a second or more of growth
    rebuild.request(tree_object)
    while not rebuild.building(tree_object):
        time.sleep(0.001)
    settings.BRANCH_LEVELS = 3
    rebuild.wait()
    expected = command_stats("--set", "BRANCH_LEVELS=3", "--set", "BRANCH_CHILDREN=5",
                             "--set", "BRANCH_SIDES=32")
    cancelled = rebuild.counts["cancelled"] - before["cancelled"]
    report(cancelled >= 1 and counts(tree_object)[0] == expected["points"], "build cancelled",
           f"{cancelled} builds cancelled; {counts(tree_object)[0]} points, the command: "
           f"{expected['points']}")
    settings.BRANCH_CHILDREN = 3
    settings.BRANCH_SIDES = 8
    set_value(tree_object, "BRANCH_LEVELS", 5)


class DrawnLayout:
    """Stands in for Blender's layout, which a headless Blender has none of: notes every field
    drawn, whether it is greyed out, and every label."""

    def __init__(self, drawn, enabled=True):
        self.drawn = drawn
        self.enabled = enabled
        self.alert = False

    def _child(self, **_):
        return DrawnLayout(self.drawn, self.enabled)

    row = column = box = _child

    def prop(self, data, name, **_):
        self.drawn.append(("prop", name, self.enabled))

    def label(self, text="", **_):
        self.drawn.append(("label", text, self.alert))

    def menu(self, *_, **__):
        pass

    def operator(self, name, **_):
        self.drawn.append(("operator", name, self.enabled))
        return type("Properties", (), {})()


def draw_panel():
    drawn = []
    panel.SYLVEK_PT_tree.draw(type("Panel", (), {"layout": DrawnLayout(drawn)})(), bpy.context)
    return drawn


def check_panel(tree_object):
    """The panel draws every field of the description, greyed out as the module's query says."""
    set_value(tree_object, "BRANCH_LIMIT_DEPTH", False)
    preset = json.loads(tree_object.sylvek.preset)
    query = sylvek.enabled(preset)
    drawn = {name: on for kind, name, on in draw_panel() if kind == "prop"}
    fields = [p["identifier"] for p in sylvek.parameters()
              if p["type"] in ("int32", "float", "bool") and not p.get("read_only")]
    greyed = sorted(name for name in fields if not drawn.get(name, True))
    report(all(name in drawn for name in fields)
           and {"BRANCH_MAX_DEPTH", "BRANCH_BARE_LEVELS"} <= set(greyed)
           and all(drawn[name] == query[name] for name in fields), "panel",
           f"{len(fields)} fields drawn; greyed out with BRANCH_LIMIT_DEPTH off: {greyed}")
    set_value(tree_object, "BRANCH_LIMIT_DEPTH", True)


def check_new_seed(tree_object):
    """The new seed button draws a seed and grows the tree the command grows with it."""
    before = tree_object.sylvek.VARIATION_SEED
    bpy.context.view_layer.objects.active = tree_object
    bpy.ops.object.sylvek_new_seed()
    rebuild.wait()
    seed = tree_object.sylvek.VARIATION_SEED
    expected = command_stats("--set", f"VARIATION_SEED={seed}", "--set", "BRANCH_LEVELS=5")
    ours = bounds_cm(tree_object)
    theirs = numpy.array([expected["bounds"]["min"], expected["bounds"]["max"]])
    report(seed != before and numpy.allclose(ours, theirs, rtol=0, atol=1e-3), "new seed",
           f"seed {before} -> {seed}; bounds {ours.round(3).tolist()}, the command's "
           f"{theirs.round(3).tolist()}")


def bounds_cm(tree_object):
    """The tree's bounds (min, max) in the host's space and cm, as `sylvek build --stats`
    gives them."""
    co = numpy.empty(len(tree_object.data.vertices) * 3, dtype=numpy.float32)
    tree_object.data.vertices.foreach_get("co", co)
    host = co.reshape(-1, 3)[:, [0, 2, 1]].astype(numpy.float64) / 0.01
    return numpy.array([host.min(axis=0), host.max(axis=0)])


def check_refusal(tree_object):
    before = counts(tree_object)
    set_value(tree_object, "BRANCH_SIDES", 80)
    status = tree_object.sylvek.status
    shown = [text for kind, text, alert in draw_panel() if kind == "label" and alert]
    report("BRANCH_SIDES is 80" in status and shown == [status]
           and counts(tree_object) == before, "refusal shown",
           f"the panel shows {shown!r} in red; the tree kept {before[0]} points")
    set_value(tree_object, "BRANCH_SIDES", 8)
    report(tree_object.sylvek.status == "", "refusal cleared", "a good value clears the reason")


def check_save_reopen(tree_object):
    path = os.path.join(WORK, "tree.blend")
    before = counts(tree_object)
    preset = tree_object.sylvek.preset
    name = tree_object.name
    bpy.ops.wm.save_as_mainfile(filepath=path)
    # A build asked for just before another file opens must not land in its tree of that name.
    tree_object.sylvek.BRANCH_LEVELS = 7
    bpy.ops.wm.read_factory_settings(use_empty=True)
    bpy.ops.wm.open_mainfile(filepath=path)
    rebuild.wait()
    reopened = bpy.data.objects[name]
    report(counts(reopened) == before and reopened.sylvek.preset == preset
           and reopened.sylvek.BRANCH_LEVELS == 5, "save and reopen",
           f"{counts(reopened)[0]} points, preset {reopened.sylvek.preset}")
    report(evaluated_instances(reopened) > 0, "leaves reopen",
           f"{evaluated_instances(reopened)} instances")
    # The reopened tree still rebuilds.
    set_value(reopened, "BRANCH_LEVELS", 3)
    expected = command_stats("--set", "BRANCH_LEVELS=3", "--set", "BRANCH_SIDES=8")
    report(counts(reopened)[0] == expected["points"], "reopened tree rebuilds",
           f"{counts(reopened)[0]} points; the command: {expected['points']}")
    return reopened


def check_apply(tree_object):
    wood = counts(tree_object)
    instances = evaluated_instances(tree_object)
    leaf_points = len(tree_object.sylvek.leaf_source_1.data.vertices)
    bpy.context.view_layer.objects.active = tree_object
    tree_object.select_set(True)
    bpy.ops.object.sylvek_apply()
    points = len(tree_object.data.vertices)
    report(not tree_object.sylvek.is_tree and points == wood[0] + instances * leaf_points
           and not tree_object.modifiers, "apply",
           f"{points} points: {wood[0]} wood + {instances} leaves x {leaf_points}")


def check_gltf(name, preset_file):
    """Blender's glTF export of an add-on tree has the points of `sylvek build`'s."""
    bpy.ops.wm.read_factory_settings(use_empty=True)
    with open(preset_file) as f:
        preset = json.load(f)
    preset["leaves"] = []
    plain = os.path.join(WORK, f"{name}-no-leaves.json")
    with open(plain, "w") as f:
        json.dump(preset, f)
    theirs = os.path.join(WORK, f"{name}-command.glb")
    subprocess.run([COMMAND, "build", "--quiet", "--preset", plain, "-o", theirs], check=True)
    tree_object = add_tree()
    if name != "default":
        bpy.ops.object.sylvek_load_preset(name=name)
        rebuild.wait()
    ours = os.path.join(WORK, f"{name}-blender.glb")
    for other in bpy.context.scene.objects:
        other.select_set(other == tree_object)
    bpy.ops.export_scene.gltf(filepath=ours, use_selection=True, export_format="GLB")
    a = numpy.unique(glb_positions(ours)[0], axis=0)
    b = numpy.unique(glb_positions(theirs)[0], axis=0)
    same = a.shape == b.shape and numpy.array_equal(a, b)
    close = a.shape == b.shape and numpy.allclose(a, b, rtol=0, atol=1e-6)
    report(same or close, f"glTF points {name}",
           f"{len(a)} distinct points in Blender's file, {len(b)} in the command's; "
           f"{'bit for bit' if same else 'within 1e-6 m' if close else 'they differ'}")


def main():
    check_registers()
    tree_object = check_default_tree()
    check_leaf_source(tree_object)
    check_leaf_matrices(tree_object)
    check_slider(tree_object)
    check_newest_wins(tree_object)
    check_cancel(tree_object)
    check_panel(tree_object)
    check_new_seed(tree_object)
    check_refusal(tree_object)
    reopened = check_save_reopen(tree_object)
    check_apply(reopened)
    presets = os.path.join(os.path.dirname(COMMAND), "..", "share", "sylvek", "presets")
    default = os.path.join(WORK, "default.json")
    with open(default, "w") as f:
        json.dump({"parameters": {}}, f)
    check_gltf("default", default)
    check_gltf("oak", os.path.join(presets, "oak.json"))
    if failures:
        sys.exit(f"{len(failures)} failed: {', '.join(failures)}")


main()
