# Imports tree files written by `sylvek build` with Blender's own importers and checks what a
# Blender user would see: the tree's real height, its bark texture, alpha-masked leaves, faces
# that point outward, leaves as linked instances and a skinned file's armature.
#
#   blender -b --factory-startup --python-exit-code 1 --python blender_import.py -- FILE...
#
# FILE is a .glb, .gltf or .obj (with its .mtl and images beside it). Exits non-zero when any
# check fails; every check prints one line, PASS or FAIL, with what it measured.

import json
import math
import os
import struct
import sys

import bpy
import numpy
from mathutils import Vector

# Debian 12's Blender 3.4 glTF importer still calls numpy.bool, an alias numpy 1.24 removed;
# give it back the builtin it stood for, or every glTF import stops with an AttributeError.
if "bool" not in vars(numpy):
    numpy.bool = bool

# What the files are expected to hold. A check set to False is not run yet: it waits for the
# behaviour it checks to reach the command, and is switched on (True) when it does. The
# environment variable SYLVEK_READER_EXPECT="name,name" (or "all") switches checks on for one run.
EXPECT = {
    # The files are written in metres: the default tree is 2.909 m tall.
    "metres": True,
    # The tree's material has an image on its base colour (a generated bark texture).
    "bark_texture": True,
    # The glTF bark material also has a normal map (generated with the bark texture).
    "bark_normal_map": True,
    # The leaves' material cuts its shape out of the texture's alpha (glTF alphaMode MASK).
    "leaf_alpha": True,
    # Every tree face points away from the wood: winding and normals agree, the trunk's lowest
    # faces face away from the trunk's axis.
    "outward": True,
    # glTF leaves are nodes sharing their source's mesh: Blender links them to one datablock.
    "linked_leaves": True,
    # A file with a skin becomes an armature with a bone per joint.
    "armature": True,
    # A glTF file with wind data (--wind): every mesh gets its packing as a colour attribute.
    "wind_colors": True,
    # A file with levels of detail (MSFT_lod) brings every level in as an object "<tree>_LODn",
    # the naming game engines group levels by, though only the first is in the file's scene.
    "lod_levels": True,
}

DEFAULT_TREE_HEIGHT_CM = 290.9  # the default tree's height in the host's unit, the centimetre
HEIGHT_TOLERANCE = 0.001  # relative
BASE_BAND = 0.02  # the trunk's lowest faces: those within this share of the height from the ground

failures = []


def report(ok, file_name, check, detail):
    print(f"{'PASS' if ok else 'FAIL'} {file_name}: {check}: {detail}", flush=True)
    if not ok:
        failures.append(f"{file_name}: {check}")


def switched_on():
    """EXPECT with the checks named in SYLVEK_READER_EXPECT switched on."""
    expect = dict(EXPECT)
    names = [n.strip() for n in os.environ.get("SYLVEK_READER_EXPECT", "").split(",") if n.strip()]
    for name in names:
        if name == "all":
            expect = {key: True for key in expect}
        elif name in expect:
            expect[name] = True
        else:
            sys.exit(f"SYLVEK_READER_EXPECT: unknown check {name!r}; known: {', '.join(expect)}")
    return expect


def import_file(path):
    """Empties the scene and imports path with the importer for its extension."""
    bpy.ops.wm.read_factory_settings(use_empty=True)
    extension = os.path.splitext(path)[1].lower()
    if extension in (".glb", ".gltf"):
        result = bpy.ops.import_scene.gltf(filepath=path)
    elif extension == ".obj":
        # Blender's own conversion from the file's y up to its z up, as a user gets it.
        result = bpy.ops.wm.obj_import(filepath=path)
    else:
        sys.exit(f"{path}: not a .glb, .gltf or .obj file")
    if "FINISHED" not in result:
        sys.exit(f"{path}: Blender's importer gave up ({result})")


def gltf_json(path):
    """The JSON part of a .gltf or .glb file."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"glTF":
        return json.loads(data)
    length, kind = struct.unpack_from("<II", data, 12)
    if kind != 0x4E4F534A:
        sys.exit(f"{path}: the first chunk is not JSON")
    return json.loads(data[20 : 20 + length])


def world_height(objects):
    """The height of the objects' vertices in the world, Blender's up being z."""
    low, high = math.inf, -math.inf
    for obj in objects:
        for vertex in obj.data.vertices:
            z = (obj.matrix_world @ vertex.co).z
            low, high = min(low, z), max(high, z)
    return high - low


def upstream_nodes(socket, seen=None):
    """Every node that feeds socket, directly or through other nodes."""
    seen = set() if seen is None else seen
    for link in socket.links:
        node = link.from_node
        if node.name in seen:
            continue
        seen.add(node.name)
        yield node
        for given in node.inputs:
            yield from upstream_nodes(given, seen)


def principled(material):
    if material is None or not material.use_nodes:
        return None
    return next((n for n in material.node_tree.nodes if n.type == "BSDF_PRINCIPLED"), None)


def loaded_image(socket):
    """The first image feeding socket with pixels, as (name, width, height), or None."""
    for node in upstream_nodes(socket):
        if node.type == "TEX_IMAGE" and node.image is not None:
            width, height = node.image.size  # reading the size loads the image
            if width > 0 and height > 0:
                return node.image.name, width, height
    return None


def check_height(name, tree, objects, expect):
    """The tree mesh is the default tree's height; returns the height with the leaves."""
    # Both importers turn the file's y up into Blender's z up.
    height = world_height([tree])
    wanted = DEFAULT_TREE_HEIGHT_CM / 100 if expect["metres"] else DEFAULT_TREE_HEIGHT_CM
    ok = abs(height - wanted) <= HEIGHT_TOLERANCE * wanted
    report(ok, name, "height", f"{height:.4f} (wanted {wanted} within {HEIGHT_TOLERANCE:.1%})")
    return world_height(objects)


def check_same_size(heights):
    """Every file, leaves and all, is the same size in Blender."""
    if len(heights) < 2:
        return
    low, high = min(heights.values()), max(heights.values())
    detail = ", ".join(f"{name} {height:.4f}" for name, height in heights.items())
    report(high - low <= HEIGHT_TOLERANCE * high, "all files", "same height with the leaves",
           detail)


def check_bark(name, tree, expect, extension):
    material = tree.active_material
    bsdf = principled(material)
    if not expect["bark_texture"]:
        return
    if bsdf is None:
        report(False, name, "bark texture", f"material {material and material.name!r} has no BSDF")
        return
    image = loaded_image(bsdf.inputs["Base Color"])
    report(image is not None, name, "bark texture",
           f"base colour from image {image}" if image else "no loaded image on Base Color")
    if expect["bark_normal_map"] and extension != ".obj":
        normal = loaded_image(bsdf.inputs["Normal"])
        report(normal is not None, name, "bark normal map",
               f"normal from image {normal}" if normal else "no loaded image on Normal")


def check_leaf_alpha(name, leaves, expect, extension):
    if not expect["leaf_alpha"]:
        return
    materials = {slot.material for obj in leaves for slot in obj.material_slots if slot.material}
    if not materials:
        report(False, name, "leaf alpha", "the leaves have no material")
    for material in materials:
        bsdf = principled(material)
        linked = bsdf is not None and bsdf.inputs["Alpha"].is_linked
        if extension == ".obj":
            ok = linked  # OBJ says only that there is an alpha map; the importer blends it
        else:
            # glTF's MASK becomes a clip (or hashed) material; BLEND would sort and blend leaves.
            ok = linked and material.blend_method in ("CLIP", "HASHED")
        report(ok, name, "leaf alpha",
               f"{material.name!r}: blend {material.blend_method}, alpha linked {linked}")


def check_outward(name, tree, expect):
    if not expect["outward"]:
        return
    mesh = tree.data
    # Winding against the file's normals: Blender's face normal comes from the winding, the
    # split normals from the file. They agree on nearly every corner when both point out.
    mesh.calc_normals_split()
    agreeing = sum(1 for p in mesh.polygons for i in p.loop_indices
                   if p.normal.dot(mesh.loops[i].normal) > 0)
    share = agreeing / max(1, len(mesh.loops))
    report(share >= 0.99, name, "winding agrees with normals", f"{share:.2%} of corners")
    # The trunk's lowest ring (the default tree grows no roots below it): horizontally, each
    # face must face away from the ring's centre.
    zs = [(tree.matrix_world @ p.center).z for p in mesh.polygons]
    ground, top = min(zs), max(zs)
    band = [p for p, z in zip(mesh.polygons, zs) if z <= ground + BASE_BAND * (top - ground)]
    if len(band) < 3:
        report(False, name, "outward", f"only {len(band)} faces at the trunk's base")
        return
    rotation = tree.matrix_world.to_3x3()
    centres = [tree.matrix_world @ p.center for p in band]
    cx = sum(c.x for c in centres) / len(centres)
    cy = sum(c.y for c in centres) / len(centres)
    outward = 0
    for p, c in zip(band, centres):
        n = rotation @ p.normal
        outward += n.x * (c.x - cx) + n.y * (c.y - cy) > 0
    report(outward == len(band), name, "outward",
           f"{outward} of the trunk's {len(band)} lowest faces face away from its axis")


def check_linked(name, path, leaves, expect, extension):
    if not expect["linked_leaves"] or extension == ".obj":
        return  # OBJ has no instances: each leaf is its own object
    # The file's own count: every node with a mesh but the tree's is a leaf, and the tree's mesh
    # is its own.
    document = gltf_json(path)
    leaf_nodes = sum(1 for n in document["nodes"] if "mesh" in n) - 1
    leaf_meshes = len({n["mesh"] for n in document["nodes"] if "mesh" in n}) - 1
    datablocks = {obj.data.name for obj in leaves}
    ok = leaves and len(leaves) == leaf_nodes and len(datablocks) == leaf_meshes
    report(bool(ok), name, "linked leaves",
           f"{len(leaves)} leaf objects sharing {len(datablocks)} meshes "
           f"(the file: {leaf_nodes} nodes, {leaf_meshes} meshes)")


def check_armature(name, path, expect, extension):
    if not expect["armature"] or extension == ".obj":
        return
    skins = gltf_json(path).get("skins", [])
    if not skins:
        return
    armatures = [obj for obj in bpy.context.scene.objects if obj.type == "ARMATURE"]
    bones = sum(len(obj.data.bones) for obj in armatures)
    wanted = len(skins[0]["joints"])
    report(len(armatures) == 1 and bones == wanted, name, "armature",
           f"{len(armatures)} armatures with {bones} bones (the file: {wanted} joints)")
def check_wind_colors(name, path, objects, expect, extension):
    if not expect["wind_colors"] or extension == ".obj":
        return
    primitives = [p for m in gltf_json(path).get("meshes", []) for p in m["primitives"]]
    if not any("_WIND_PIVOT" in p["attributes"] for p in primitives):
        return  # written without wind
    coloured = [obj for obj in objects if len(obj.data.color_attributes) > 0]
    report(len(coloured) == len(objects), name, "wind colours",
           f"{len(coloured)} of {len(objects)} mesh objects have a colour attribute")


def level_names(path):
    """The names of the level nodes of a glTF file with MSFT_lod, the first level's first; empty
    for a file without."""
    if os.path.splitext(path)[1].lower() not in (".glb", ".gltf"):
        return []
    nodes = gltf_json(path).get("nodes", [])
    for node in nodes:
        ids = node.get("extensions", {}).get("MSFT_lod", {}).get("ids")
        if ids:
            return [node["name"]] + [nodes[i]["name"] for i in ids]
    return []


def check_levels(name, levels, expect):
    """Every level is an object of the scene, with meshes under it."""
    if not expect["lod_levels"]:
        return
    for level in levels:
        obj = bpy.context.scene.objects.get(level)
        meshes = [c for c in obj.children_recursive if c.type == "MESH"] if obj else []
        report(bool(meshes), name, "level of detail",
               f"{level}: {len(meshes)} mesh objects" if obj else f"{level}: no such object")


def check_file(path, expect):
    name = os.path.basename(path)
    extension = os.path.splitext(path)[1].lower()
    import_file(path)
    levels = level_names(path)
    if levels:
        # The levels overlap in Blender, so the single tree's checks do not apply; a skin and
        # wind data still do.
        check_levels(name, levels, expect)
        check_armature(name, path, expect, os.path.splitext(path)[1].lower())
        meshes = [obj for obj in bpy.context.scene.objects if obj.type == "MESH"]
        first = bpy.context.scene.objects.get(levels[0])
        lod0 = [o for o in meshes if first and (o.parent is None or o in first.children_recursive)
                and not o.name.endswith("-colonly")]  # the collision hull has no wind
        check_wind_colors(name, path, lod0, expect, os.path.splitext(path)[1].lower())
        return None
    objects = [obj for obj in bpy.context.scene.objects if obj.type == "MESH"]
    if not objects:
        report(False, name, "import", "no mesh objects")
        return 0.0
    # The tree is the one mesh with the most faces; every other mesh object is a leaf.
    tree = max(objects, key=lambda obj: len(obj.data.polygons))
    leaves = [obj for obj in objects if obj is not tree]
    report(True, name, "import",
           f"{len(objects)} mesh objects, the tree {len(tree.data.polygons)} faces")
    height = check_height(name, tree, objects, expect)
    check_bark(name, tree, expect, extension)
    check_leaf_alpha(name, leaves, expect, extension)
    check_outward(name, tree, expect)
    check_linked(name, path, leaves, expect, extension)
    check_armature(name, path, expect, extension)
    check_wind_colors(name, path, objects, expect, extension)
    return height


def main():
    argv = sys.argv[sys.argv.index("--") + 1 :] if "--" in sys.argv else []
    if not argv:
        sys.exit("usage: blender -b --python blender_import.py -- FILE...")
    expect = switched_on()
    skipped = [key for key, on in expect.items() if not on]
    if skipped:
        print(f"not checked yet: {', '.join(skipped)}", flush=True)
    heights = {}
    for path in argv:
        if not os.path.exists(path):
            sys.exit(f"{path}: no such file")
        height = check_file(os.path.abspath(path), expect)
        if height is not None:
            heights[os.path.basename(path)] = height
    check_same_size(heights)
    if failures:
        sys.exit(f"{len(failures)} check(s) failed: " + "; ".join(failures))
    print("all checks passed", flush=True)


main()
