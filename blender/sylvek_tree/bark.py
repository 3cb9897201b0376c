# The tree's bark material: a principled surface in the bark colour a preset gives (its
# "materials.bark.color", sRGB "#rrggbb"), else the command's default bark colour.
import bpy

DEFAULT_COLOR = "#6b5440"  # the command's materials.bark.color default


def _linear(channel):
    """An sRGB channel (0..1) as the linear value Blender's colours hold."""
    return channel / 12.92 if channel <= 0.04045 else ((channel + 0.055) / 1.055) ** 2.4


def rgba(color):
    """"#rrggbb" -> linear (r, g, b, 1); anything else gives the default colour."""
    text = color if isinstance(color, str) and len(color) == 7 and color[0] == "#" else None
    try:
        channels = [int((text or DEFAULT_COLOR)[i:i + 2], 16) / 255 for i in (1, 3, 5)]
    except ValueError:
        return rgba(DEFAULT_COLOR)
    return (*[_linear(c) for c in channels], 1.0)


def assign(tree_object, preset):
    """Gives the tree its own bark material, coloured from the preset."""
    mesh = tree_object.data
    material = mesh.materials[0] if len(mesh.materials) and mesh.materials[0] else None
    if material is None:
        material = bpy.data.materials.new(tree_object.name + " Bark")
        material.use_nodes = True
        mesh.materials.append(material)
    color = rgba(preset.get("materials", {}).get("bark", {}).get("color"))
    material.diffuse_color = color
    surface = material.node_tree.nodes.get("Principled BSDF")
    if surface is not None:
        surface.inputs["Base Color"].default_value = color
        surface.inputs["Roughness"].default_value = 0.9
