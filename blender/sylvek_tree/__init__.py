# Sylvek inside Blender: Add > Mesh > Sylvek Tree grows a tree object whose panel is made from
# the module's description and which rebuilds as its fields change.
bl_info = {
    "name": "Sylvek Tree",
    "author": "Sylvek",
    "version": (1, 0, 0),
    "blender": (3, 4, 0),
    "location": "View3D > Add > Mesh > Sylvek Tree",
    "description": "Deterministic procedural trees from the Sylvek module",
    "category": "Add Mesh",
}

import bpy

from . import description, module, operators, panel, rebuild, tree_mesh

_settings_class = None
_HANDLERS = (bpy.app.handlers.undo_post, bpy.app.handlers.redo_post, bpy.app.handlers.load_post)


def _on_source_change(settings, context):
    rebuild.request(settings.id_data)


def _settings_type():
    """The settings every object carries: the preset (the truth), the leaf sources, the last
    refusal, and a property per parameter of the module's description."""
    fields = {
        "is_tree": bpy.props.BoolProperty(name="Sylvek Tree", default=False),
        "preset": bpy.props.StringProperty(
            name="Preset", description="The tree's parameters as JSON, as presets hold them"),
        "leaf_source_1": bpy.props.PointerProperty(
            name="Leaf 1", type=bpy.types.Object, update=_on_source_change,
            poll=lambda settings, obj: obj.type == "MESH" and not obj.sylvek.is_tree),
        "leaf_source_2": bpy.props.PointerProperty(
            name="Leaf 2", type=bpy.types.Object, update=_on_source_change,
            poll=lambda settings, obj: obj.type == "MESH" and not obj.sylvek.is_tree),
        "status": bpy.props.StringProperty(name="Status"),
        "build_seconds": bpy.props.FloatProperty(name="Build Time", unit="TIME_ABSOLUTE"),
    }
    fields.update(description.annotations())
    return type("SylvekTreeSettings", (bpy.types.PropertyGroup,), {"__annotations__": fields})


def register():
    global _settings_class
    description.load(module.load().parameters())
    _settings_class = _settings_type()
    bpy.utils.register_class(_settings_class)
    bpy.types.Object.sylvek = bpy.props.PointerProperty(type=_settings_class)
    for cls in operators.CLASSES + panel.CLASSES:
        bpy.utils.register_class(cls)
    bpy.types.VIEW3D_MT_mesh_add.append(operators.add_menu_entry)
    for handlers in _HANDLERS:
        handlers.append(tree_mesh.forget_polygons)
    bpy.app.handlers.load_pre.append(rebuild.forget)


def unregister():
    global _settings_class
    if bpy.app.timers.is_registered(rebuild.poll):
        bpy.app.timers.unregister(rebuild.poll)
    for handlers in _HANDLERS:
        if tree_mesh.forget_polygons in handlers:
            handlers.remove(tree_mesh.forget_polygons)
    if rebuild.forget in bpy.app.handlers.load_pre:
        bpy.app.handlers.load_pre.remove(rebuild.forget)
    bpy.types.VIEW3D_MT_mesh_add.remove(operators.add_menu_entry)
    for cls in reversed(operators.CLASSES + panel.CLASSES):
        bpy.utils.unregister_class(cls)
    del bpy.types.Object.sylvek
    bpy.utils.unregister_class(_settings_class)
    _settings_class = None
