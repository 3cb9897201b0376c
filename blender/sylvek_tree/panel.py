# The tree's panel in the object properties: presets, leaf sources, the module's reason when it
# refuses, and one box per group of the description, fields greyed out by the module's own
# enabling query.
import bpy

from . import description, module, operators, rebuild

_enabled_cache = {}  # preset JSON -> the module's answer, so redraws do not ask again


def enabled(settings):
    key = settings.preset
    if key not in _enabled_cache:
        if len(_enabled_cache) > 64:
            _enabled_cache.clear()
        try:
            _enabled_cache[key] = module.load().enabled(description.read_preset(settings))
        except Exception:
            _enabled_cache[key] = {}
    return _enabled_cache[key]


class SYLVEK_PT_tree(bpy.types.Panel):
    bl_idname = "SYLVEK_PT_tree"
    bl_label = "Sylvek Tree"
    bl_space_type = "PROPERTIES"
    bl_region_type = "WINDOW"
    bl_context = "object"

    @classmethod
    def poll(cls, context):
        return operators.is_tree(context.active_object)

    def draw(self, context):
        layout = self.layout
        settings = context.active_object.sylvek
        row = layout.row(align=True)
        row.menu(operators.SYLVEK_MT_presets.bl_idname, text="Species")
        if operators.SEED in description.by_identifier():
            row.operator(operators.SYLVEK_OT_new_seed.bl_idname, icon="FILE_REFRESH")
        row.operator(operators.SYLVEK_OT_apply.bl_idname, text="Apply", icon="CHECKMARK")
        mesh = context.active_object.data
        if rebuild.building(context.active_object):
            layout.label(text="Growing…", icon="TIME")
        else:
            layout.label(text=f"{len(mesh.vertices):,} points, {len(mesh.polygons):,} polygons, "
                         f"grown in {settings.build_seconds * 1000:.0f} ms")
        if settings.status:
            box = layout.box()
            box.alert = True
            for line in settings.status.splitlines() or [settings.status]:
                box.label(text=line, icon="ERROR")
        column = layout.column()
        column.prop(settings, "leaf_source_1")
        column.prop(settings, "leaf_source_2")
        shown = enabled(settings)
        for label, parameters in description.groups(description.parameters()):
            box = layout.box()
            box.label(text=label)
            for p in parameters:
                row = box.row()
                row.enabled = shown.get(p["identifier"], True)
                row.prop(settings, p["identifier"])


CLASSES = (SYLVEK_PT_tree,)
