# A slider moved in Blender, to the new tree in the viewport, for the default and the medium
# tree (bench/trees.h), against the bare build of the same tree measured in the same run:
#
#   blender -b --factory-startup --python bench/blender_rebuild.py -- PYTHON_MODULE_DIR ADDON_PARENT
#
# "slider to tree" is the add-on's whole path: the property's handler, the build on the worker,
# the mesh and leaf points written and the scene evaluated (the leaves instanced). "interface
# busy" is the part of it on Blender's own thread, during which the interface cannot answer.
import os
import statistics
import sys
import time

import bpy

MODULE_DIR, ADDON_PARENT = sys.argv[sys.argv.index("--") + 1:][:2]
os.environ["SYLVEK_PYTHON_PATH"] = MODULE_DIR
sys.path.insert(0, ADDON_PARENT)

import sylvek_tree  # noqa: E402
from sylvek_tree import description, module, rebuild, tree_mesh  # noqa: E402

TREES = {
    "default": {},
    "medium": {"BRANCH_LEVELS": 6, "BRANCH_CHILDREN": 5, "BRANCH_SIDES": 32,
               "BRANCH_LENGTH_RATIO": 0.8, "BRANCH_CHILD_SCALE": 0.85, "LEAF_SEGMENTS": 1,
               "LEAF_COUNT": 2, "ROOT_ENABLE": True},
}
RUNS = 7
# The slider: the twist angle, moved a little each time, so that every run grows a new tree of
# the same size.
SLIDER = "BRANCH_TWIST"


def median_seconds(action, runs=RUNS):
    times = []
    for run in range(runs):
        start = time.perf_counter()
        action(run)
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def main():
    sylvek = module.load()
    sylvek_tree.register()
    bpy.ops.wm.read_factory_settings(use_empty=True)
    bpy.ops.mesh.primitive_plane_add(size=0.05)
    leaf = bpy.context.active_object
    bpy.ops.mesh.sylvek_tree_add()
    rebuild.wait()
    tree_object = bpy.context.active_object
    tree_object.sylvek.leaf_source_1 = leaf
    rebuild.wait()
    leaves = (tree_mesh.read_leaf_source(leaf, bpy.context.evaluated_depsgraph_get()), None)
    for name, parameters in TREES.items():
        description.show(tree_object.sylvek, {"parameters": dict(parameters)})
        rebuild.request(tree_object)
        rebuild.wait()
        base = getattr(tree_object.sylvek, SLIDER)
        preset = description.read_preset(tree_object.sylvek)

        def bare(run):
            preset["parameters"][SLIDER] = base + 0.01 * (run + 1)
            bare.tree = sylvek.build(preset, leaves=leaves)

        def write(run):
            tree_mesh.write_wood(tree_object.data, bare.tree)
            tree_mesh.write_leaves(tree_object, bare.tree)
            bpy.context.view_layer.update()

        def slider(run):
            setattr(tree_object.sylvek, SLIDER, base + 0.01 * (run + 1))
            rebuild.wait()
            bpy.context.view_layer.update()

        build_seconds = median_seconds(bare)
        busy_seconds = median_seconds(write)
        slider_seconds = median_seconds(slider)
        points = len(tree_object.data.vertices)
        leaf_count = len(bare.tree.leaf_slots)
        print(f"blender {name} tree ({points} points, {leaf_count} leaves): slider to tree "
              f"{slider_seconds * 1000:.1f} ms, bare build {build_seconds * 1000:.1f} ms, "
              f"ratio {slider_seconds / build_seconds:.2f}; interface busy "
              f"{busy_seconds * 1000:.1f} ms ({busy_seconds / build_seconds:.2f} of the build)",
              flush=True)


main()
