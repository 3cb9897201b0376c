# Renders docs/blender.png: the oak preset grown by the add-on in Blender, with a leaf object
# of the scene as its leaf source, rendered by Cycles on the CPU (a headless Blender has no
# viewport to draw with).
#
#   blender -b --factory-startup --python blender/picture.py -- PYTHON_MODULE_DIR OUT.png
import math
import os
import sys

import bpy

MODULE_DIR, OUT = sys.argv[sys.argv.index("--") + 1:][:2]
os.environ["SYLVEK_PYTHON_PATH"] = MODULE_DIR
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import sylvek_tree  # noqa: E402
from sylvek_tree import rebuild  # noqa: E402


def leaf_object():
    """An 8 cm blade along z, its stem at the origin, its face toward -y: the built-in leaf's
    shape in Blender's axes."""
    mesh = bpy.data.meshes.new("Leaf")
    mesh.from_pydata([(0, 0, 0), (0.025, 0, 0.035), (0, 0.004, 0.08), (-0.025, 0, 0.035)], [],
                     [(0, 1, 2, 3)])
    leaf = bpy.data.objects.new("Leaf", mesh)
    bpy.context.collection.objects.link(leaf)
    leaf.location = (3, 3, 0)  # out of the picture: only its instances show
    material = bpy.data.materials.new("Leaf")
    material.use_nodes = True
    material.node_tree.nodes["Principled BSDF"].inputs["Base Color"].default_value = (
        0.08, 0.2, 0.03, 1)
    mesh.materials.append(material)
    return leaf


def main():
    sylvek_tree.register()
    bpy.ops.wm.read_factory_settings(use_empty=True)
    leaf = leaf_object()
    bpy.ops.mesh.sylvek_tree_add()
    tree_object = bpy.context.active_object
    bpy.ops.object.sylvek_load_preset(name="oak")
    tree_object.sylvek.leaf_source_1 = leaf
    rebuild.wait()
    height = tree_object.dimensions.z or 7.4

    bpy.ops.mesh.primitive_plane_add(size=60)
    ground = bpy.data.materials.new("Ground")
    ground.diffuse_color = (0.35, 0.33, 0.3, 1)
    ground.use_nodes = True
    ground.node_tree.nodes["Principled BSDF"].inputs["Base Color"].default_value = (
        0.3, 0.28, 0.25, 1)
    bpy.context.active_object.data.materials.append(ground)

    bpy.ops.object.light_add(type="SUN", rotation=(math.radians(50), 0, math.radians(30)))
    bpy.context.active_object.data.energy = 4
    bpy.ops.object.camera_add(location=(0, -1.65 * height, 0.5 * height),
                              rotation=(math.radians(88), 0, 0))
    scene = bpy.context.scene
    scene.camera = bpy.context.active_object
    scene.world = bpy.data.worlds.new("Sky")
    scene.world.color = (0.55, 0.65, 0.8)
    scene.render.engine = "CYCLES"
    scene.cycles.device = "CPU"
    scene.cycles.samples = 48
    scene.cycles.use_denoising = False  # Debian builds Blender without a denoiser
    scene.render.resolution_x = scene.render.resolution_y = 720
    scene.render.threads_mode = "FIXED"
    scene.render.threads = 6  # the machine is shared
    scene.render.filepath = OUT
    bpy.ops.render.render(write_still=True)


main()
