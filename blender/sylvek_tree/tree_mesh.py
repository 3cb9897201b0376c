# Writes a built tree into Blender: the wood as the tree object's mesh, the leaves as points of
# a child object that a geometry-nodes group instances the leaf sources on (rotation and scale
# per point), so that many leaves stay light.
import bpy
import numpy

from . import space

LEAVES_SUFFIX = " Leaves"
NODE_GROUP = "Sylvek Leaf Instancer"
ROTATION = "sylvek_rotation"
SCALE = "sylvek_scale"
SLOT_ATTRIBUTES = ("sylvek_leaf_1", "sylvek_leaf_2")  # a point's source, one flag per slot
SLOTS = len(SLOT_ATTRIBUTES)
UV_LAYER = "UVMap"


def write_wood(mesh, tree):
    """Makes the mesh the tree's points, polygons and UVs (in metres). A tree with the polygons
    the mesh has already (a slider that bends, turns or stretches) only moves its points."""
    points = space.points_to_blender(tree.points)
    quads = numpy.asarray(tree.quads, dtype=numpy.int32)
    totals, order = space.polygon_corners(quads)
    if not _same_polygons(mesh, quads, len(points)):
        corners = space.corner_values(quads, order)
        mesh.clear_geometry()
        mesh.vertices.add(len(points))
        mesh.loops.add(len(corners))
        mesh.loops.foreach_set("vertex_index", corners)
        mesh.polygons.add(len(totals))
        starts = numpy.zeros(len(totals), dtype=numpy.int32)
        if len(totals):
            numpy.cumsum(totals[:-1], out=starts[1:])
        mesh.polygons.foreach_set("loop_start", starts)
        mesh.polygons.foreach_set("loop_total", totals)
        # Smooth everywhere: the host's phong angle (86 degrees) splits almost no edge of a
        # tree, and Blender's auto smooth would triple the time a slider takes on big trees.
        mesh.polygons.foreach_set("use_smooth", numpy.ones(len(totals), dtype=bool))
        mesh.update(calc_edges=True)
        _polygons[mesh.name_full] = quads.copy()
    mesh.vertices.foreach_set("co", points.ravel())
    uvw = numpy.asarray(tree.uvw, dtype=numpy.float32)
    if len(totals) and uvw.size:
        layer = mesh.uv_layers.get(UV_LAYER) or mesh.uv_layers.new(name=UV_LAYER)
        layer.data.foreach_set("uv", space.corner_values(uvw[:, :, :2], order).ravel())
    mesh.update()


_polygons = {}  # mesh name -> the host polygons it was last given, to tell a moved tree


@bpy.app.handlers.persistent
def forget_polygons(*_):
    """Handler: after an undo or a file load a mesh may hold other polygons than it was given."""
    _polygons.clear()


def _same_polygons(mesh, quads, point_count):
    known = _polygons.get(mesh.name_full)
    return (known is not None and len(mesh.vertices) == point_count
            and len(mesh.polygons) == len(quads) and numpy.array_equal(known, quads))


def write_leaves(tree_object, tree):
    """Puts the tree's leaf instances on its leaves object (made on first use) as points."""
    leaves = leaves_object(tree_object)
    mesh = leaves.data
    matrices = numpy.asarray(tree.leaf_matrices, dtype=numpy.float32).reshape(-1, 4, 4)
    translation, rotation, scale = space.matrices_to_blender(matrices)
    slots = numpy.asarray(tree.leaf_slots, dtype=numpy.int32).ravel()
    mesh.clear_geometry()
    for name in (ROTATION, SCALE) + SLOT_ATTRIBUTES:
        if name in mesh.attributes:
            mesh.attributes.remove(mesh.attributes[name])
    mesh.vertices.add(len(translation))
    mesh.vertices.foreach_set("co", translation.ravel())
    mesh.attributes.new(ROTATION, "FLOAT_VECTOR", "POINT").data.foreach_set(
        "vector", rotation.ravel())
    mesh.attributes.new(SCALE, "FLOAT_VECTOR", "POINT").data.foreach_set("vector", scale.ravel())
    for slot, name in enumerate(SLOT_ATTRIBUTES):
        mesh.attributes.new(name, "BOOLEAN", "POINT").data.foreach_set("value", slots == slot)
    mesh.update()
    set_sources(tree_object)


def leaves_object(tree_object):
    """The child object holding the tree's leaf points, made with its instancer if missing."""
    for child in tree_object.children:
        if child.get("sylvek_leaves"):
            return child
    mesh = bpy.data.meshes.new(tree_object.name + LEAVES_SUFFIX)
    leaves = bpy.data.objects.new(tree_object.name + LEAVES_SUFFIX, mesh)
    leaves["sylvek_leaves"] = True
    for collection in tree_object.users_collection:
        collection.objects.link(leaves)
    leaves.parent = tree_object
    modifier = leaves.modifiers.new("Sylvek Leaves", "NODES")
    modifier.node_group = instancer_group()
    return leaves


def set_sources(tree_object):
    """Points the instancer at the tree's leaf sources."""
    leaves = leaves_object(tree_object)
    modifier = leaves.modifiers[0]
    settings = tree_object.sylvek
    group = modifier.node_group
    for slot, source in enumerate((settings.leaf_source_1, settings.leaf_source_2)):
        modifier[group.inputs[f"Leaf {slot + 1}"].identifier] = source
    leaves.update_tag()


def set_realize(leaves, realize):
    """Switches the instancer between instances and real geometry (for baking)."""
    modifier = leaves.modifiers[0]
    modifier[modifier.node_group.inputs["Realize"].identifier] = realize
    leaves.update_tag()


def instancer_group():
    """The one node group every tree's leaves use: each slot's source on the points flagged for
    it, turned and scaled by the points' attributes."""
    group = bpy.data.node_groups.get(NODE_GROUP)
    if group:
        return group
    group = bpy.data.node_groups.new(NODE_GROUP, "GeometryNodeTree")
    group.inputs.new("NodeSocketGeometry", "Geometry")
    for slot in range(SLOTS):
        group.inputs.new("NodeSocketObject", f"Leaf {slot + 1}")
    group.inputs.new("NodeSocketBool", "Realize")
    group.outputs.new("NodeSocketGeometry", "Geometry")
    nodes, links = group.nodes, group.links
    given = nodes.new("NodeGroupInput")
    result = nodes.new("NodeGroupOutput")
    join = nodes.new("GeometryNodeJoinGeometry")
    rotation = _named_attribute(nodes, ROTATION, "FLOAT_VECTOR")
    scale = _named_attribute(nodes, SCALE, "FLOAT_VECTOR")
    for slot in range(SLOTS):
        source = nodes.new("GeometryNodeObjectInfo")
        source.transform_space = "ORIGINAL"
        links.new(given.outputs[f"Leaf {slot + 1}"], source.inputs["Object"])
        place = nodes.new("GeometryNodeInstanceOnPoints")
        links.new(given.outputs["Geometry"], place.inputs["Points"])
        links.new(_named_attribute(nodes, SLOT_ATTRIBUTES[slot], "BOOLEAN").outputs["Attribute"],
                  place.inputs["Selection"])
        links.new(source.outputs["Geometry"], place.inputs["Instance"])
        links.new(rotation.outputs["Attribute"], place.inputs["Rotation"])
        links.new(scale.outputs["Attribute"], place.inputs["Scale"])
        links.new(place.outputs["Instances"], join.inputs["Geometry"])
    realize = nodes.new("GeometryNodeRealizeInstances")
    links.new(join.outputs["Geometry"], realize.inputs["Geometry"])
    switch = nodes.new("GeometryNodeSwitch")
    switch.input_type = "GEOMETRY"
    # The switch has a socket of each name per type; the geometry ones are wanted, and the
    # single-value condition.
    condition = [s for s in switch.inputs if s.name == "Switch" and s.type == "BOOLEAN"][-1]
    off, on = [s for s in switch.inputs if s.type == "GEOMETRY"]
    output = next(s for s in switch.outputs if s.type == "GEOMETRY")
    links.new(given.outputs["Realize"], condition)
    links.new(join.outputs["Geometry"], off)
    links.new(realize.outputs["Geometry"], on)
    links.new(output, result.inputs["Geometry"])
    return group


def _named_attribute(nodes, name, data_type):
    node = nodes.new("GeometryNodeInputNamedAttribute")
    node.data_type = data_type
    node.inputs["Name"].default_value = name
    return node


def read_leaf_source(source, depsgraph):
    """A leaf source object's evaluated mesh, in its own space, as the module takes it: host
    points (N, 3) float32 in cm and polygons (M, 4) int32. Faces of more than four corners are
    split into triangles."""
    evaluated = source.evaluated_get(depsgraph)
    mesh = evaluated.to_mesh()
    try:
        points = numpy.empty(len(mesh.vertices) * 3, dtype=numpy.float32)
        mesh.vertices.foreach_get("co", points)
        totals = numpy.empty(len(mesh.polygons), dtype=numpy.int32)
        mesh.polygons.foreach_get("loop_total", totals)
        if len(totals) and totals.max() > 4:
            mesh.calc_loop_triangles()
            corners = numpy.empty(len(mesh.loop_triangles) * 3, dtype=numpy.int32)
            mesh.loop_triangles.foreach_get("vertices", corners)
            totals = numpy.full(len(mesh.loop_triangles), 3, dtype=numpy.int32)
            starts = numpy.arange(len(totals), dtype=numpy.int32) * 3
        else:
            starts = numpy.empty(len(totals), dtype=numpy.int32)
            mesh.polygons.foreach_get("loop_start", starts)
            corners = numpy.empty(len(mesh.loops), dtype=numpy.int32)
            mesh.loops.foreach_get("vertex_index", corners)
        polygons = space.polygons_to_host(starts, totals, corners)
        return space.points_to_host(points.reshape(-1, 3)), polygons
    finally:
        evaluated.to_mesh_clear()
