# The add-on's actions: add a tree, load a species preset, draw a new seed, bake to a mesh.
import random

import bpy

from . import bark, description, module, rebuild, tree_mesh

SEED = "VARIATION_SEED"


def is_tree(obj):
    return obj is not None and obj.type == "MESH" and obj.sylvek.is_tree


class SYLVEK_OT_add_tree(bpy.types.Operator):
    """Add a Sylvek tree, grown from the module's default settings"""
    bl_idname = "mesh.sylvek_tree_add"
    bl_label = "Sylvek Tree"
    bl_options = {"REGISTER", "UNDO"}

    def execute(self, context):
        mesh = bpy.data.meshes.new("Sylvek Tree")
        tree_object = bpy.data.objects.new("Sylvek Tree", mesh)
        context.collection.objects.link(tree_object)
        tree_object.location = context.scene.cursor.location
        for other in context.selected_objects:
            other.select_set(False)
        tree_object.select_set(True)
        context.view_layer.objects.active = tree_object
        settings = tree_object.sylvek
        settings.is_tree = True
        description.show(settings, {"parameters": {}})
        bark.assign(tree_object, {})
        rebuild.request(tree_object)
        return {"FINISHED"}


class SYLVEK_OT_load_preset(bpy.types.Operator):
    """Set the tree to a species preset shipped with Sylvek"""
    bl_idname = "object.sylvek_load_preset"
    bl_label = "Load Sylvek Preset"
    bl_options = {"REGISTER", "UNDO"}

    name: bpy.props.StringProperty(name="Preset")

    @classmethod
    def poll(cls, context):
        return is_tree(context.active_object)

    def execute(self, context):
        presets = module.load().presets()
        if self.name not in presets:
            self.report({"ERROR"}, f"no preset named {self.name!r}; known: {', '.join(presets)}")
            return {"CANCELLED"}
        tree_object = context.active_object
        preset = presets[self.name]
        description.show(tree_object.sylvek, {"parameters": dict(preset.get("parameters", {}))})
        bark.assign(tree_object, preset)
        rebuild.request(tree_object)
        return {"FINISHED"}


class SYLVEK_OT_new_seed(bpy.types.Operator):
    """Draw a new variation seed: the same kind of tree, grown differently"""
    bl_idname = "object.sylvek_new_seed"
    bl_label = "New Seed"
    bl_options = {"REGISTER", "UNDO"}

    @classmethod
    def poll(cls, context):
        return is_tree(context.active_object) and SEED in description.by_identifier()

    def execute(self, context):
        p = description.by_identifier()[SEED]
        low = int(p["min"]) if p.get("min") is not None else 0
        high = int(p["max"]) if p.get("max") is not None else 2**31 - 1
        # Setting the property writes the preset and asks for the rebuild.
        setattr(context.active_object.sylvek, SEED, random.randint(low, high))
        return {"FINISHED"}


class SYLVEK_OT_apply(bpy.types.Operator):
    """Bake the tree into a plain mesh with real leaves; it no longer rebuilds"""
    bl_idname = "object.sylvek_apply"
    bl_label = "Apply Sylvek Tree"
    bl_options = {"REGISTER", "UNDO"}

    @classmethod
    def poll(cls, context):
        return is_tree(context.active_object)

    def execute(self, context):
        tree_object = context.active_object
        rebuild.wait()
        apply_tree(context, tree_object)
        return {"FINISHED"}


def apply_tree(context, tree_object):
    """Realizes the leaves, joins them into the tree's mesh and drops the tree's settings."""
    leaves = next((c for c in tree_object.children if c.get("sylvek_leaves")), None)
    if leaves is not None:
        tree_mesh.set_realize(leaves, True)
        with context.temp_override(object=leaves, active_object=leaves):
            bpy.ops.object.modifier_apply(modifier=leaves.modifiers[0].name)
        for name in (tree_mesh.ROTATION, tree_mesh.SCALE) + tree_mesh.SLOT_ATTRIBUTES:
            if name in leaves.data.attributes:
                leaves.data.attributes.remove(leaves.data.attributes[name])
        del leaves["sylvek_leaves"]
        if len(leaves.data.vertices):
            with context.temp_override(active_object=tree_object, object=tree_object,
                                       selected_editable_objects=[tree_object, leaves]):
                bpy.ops.object.join()
        else:
            bpy.data.objects.remove(leaves)
    tree_object.sylvek.is_tree = False


class SYLVEK_MT_presets(bpy.types.Menu):
    bl_idname = "SYLVEK_MT_presets"
    bl_label = "Species"

    def draw(self, context):
        for name in sorted(module.load().presets()):
            self.layout.operator(SYLVEK_OT_load_preset.bl_idname, text=name.title()).name = name


def add_menu_entry(menu, context):
    menu.layout.operator(SYLVEK_OT_add_tree.bl_idname, text="Sylvek Tree", icon="OUTLINER_OB_MESH")


CLASSES = (SYLVEK_OT_add_tree, SYLVEK_OT_load_preset, SYLVEK_OT_new_seed, SYLVEK_OT_apply,
           SYLVEK_MT_presets)
