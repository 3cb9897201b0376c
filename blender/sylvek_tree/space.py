# The host's space against Blender's: the host is left-handed, y up, in centimetres; Blender is
# right-handed, z up, in metres. Swapping y and z turns one into the other (a mirror, so faces
# turn their winding), and 0.01 turns centimetres into metres. Lengths are scaled in double and
# rounded once to float, as the command's exporters do, so Blender's glTF export of a tree has
# the points of `sylvek build`'s.
import numpy

METRES_PER_CM = 0.01
_SWAP = [0, 2, 1]  # host (x, y, z) -> Blender (x, z, y), and back


def points_to_blender(points_cm):
    """Host points (N, 3) in cm -> Blender points (N, 3) float32 in metres."""
    swapped = numpy.asarray(points_cm, dtype=numpy.float64)[:, _SWAP]
    return (swapped * METRES_PER_CM).astype(numpy.float32)


def points_to_host(points_m):
    """Blender points (N, 3) in metres -> host points (N, 3) float32 in cm."""
    swapped = numpy.asarray(points_m, dtype=numpy.float64)[:, _SWAP]
    return (swapped / METRES_PER_CM).astype(numpy.float32)


# Each host corner a Blender corner comes from: the winding reversed, (a, b, c, d) -> (a, d, c, b),
# since the axis swap mirrors the tree; a triangle (a, b, c, c) becomes (a, c, b).
_QUAD_CORNERS = numpy.array([0, 3, 2, 1])
_TRIANGLE_CORNERS = numpy.array([0, 2, 1, -1])


def polygon_corners(quads):
    """Host polygons (M, 4), a triangle repeating its third index -> (corners per polygon (M,),
    and where each Blender corner is in the host's (M, 4) corner arrays: None when every polygon
    is a quadrangle, else (polygon rows, corner columns))."""
    quads = numpy.asarray(quads, dtype=numpy.int32)
    triangle = quads[:, 2] == quads[:, 3]
    totals = numpy.where(triangle, 3, 4).astype(numpy.int32)
    if not triangle.any():
        return totals, None
    corner_of = numpy.where(triangle[:, None], _TRIANGLE_CORNERS, _QUAD_CORNERS)
    keep = corner_of >= 0
    rows = numpy.broadcast_to(numpy.arange(len(quads))[:, None], quads.shape)
    return totals, (rows[keep], corner_of[keep])


def corner_values(per_corner, order):
    """Values given per host corner ((M, 4, ...)) in Blender's corner order, flattened to the
    corners' first axis."""
    per_corner = numpy.asarray(per_corner)
    if order is None:
        picked = per_corner[:, _QUAD_CORNERS]
        return picked.reshape((-1,) + per_corner.shape[2:])
    return per_corner[order]


def polygons_to_host(loop_starts, loop_totals, corner_indices):
    """Blender polygons of 3 or 4 corners -> host polygons (M, 4) int32 in the host's winding,
    a triangle repeating its third index. Larger polygons are refused (ValueError)."""
    starts = numpy.asarray(loop_starts, dtype=numpy.int64)
    totals = numpy.asarray(loop_totals, dtype=numpy.int64)
    corners = numpy.asarray(corner_indices, dtype=numpy.int32)
    bad = totals[(totals < 3) | (totals > 4)]
    if len(bad):
        raise ValueError("a leaf mesh's faces must be triangles or quadrangles; "
                         f"one has {int(bad[0])} corners")
    # Reverse back: (a, d, c, b) -> (a, b, c, d); a triangle (a, c, b) -> (a, b, c, c).
    quads = numpy.empty((len(totals), 4), dtype=numpy.int32)
    quads[:, 0] = corners[starts]
    is_quad = totals == 4
    last = starts + totals - 1
    quads[:, 1] = corners[last]
    quads[:, 2] = corners[starts + totals - 2]
    quads[:, 3] = numpy.where(is_quad, corners[numpy.minimum(starts + 1, len(corners) - 1)],
                              corners[starts + totals - 2])
    return quads


def matrices_to_blender(matrices):
    """Host instance matrices (K, 4, 4) (p' = M @ [p, 1], lengths in cm) -> Blender's
    (translation (K, 3) in metres, Euler XYZ rotation (K, 3), scale (K, 3)), float32. A frame
    that mirrors gets a negative x scale, since no rotation can hold it."""
    m = numpy.asarray(matrices, dtype=numpy.float64)
    # Conjugate by the swap: rows and columns 1 and 2 trade places.
    m = m[:, _SWAP][:, :, _SWAP + [3]]
    translation = m[:, :3, 3] * METRES_PER_CM
    axes = m[:, :3, :3]
    scale = numpy.linalg.norm(axes, axis=1)  # the length of each column
    scale[scale == 0] = 1
    rotation = axes / scale[:, None, :]
    mirrored = numpy.linalg.det(rotation) < 0
    scale[mirrored, 0] *= -1
    rotation[mirrored, :, 0] *= -1
    return (translation.astype(numpy.float32), _euler_xyz(rotation).astype(numpy.float32),
            scale.astype(numpy.float32))


def _euler_xyz(r):
    """Rotation matrices (K, 3, 3) -> Blender's XYZ Euler angles, R = Rz @ Ry @ Rx."""
    sy = numpy.clip(-r[:, 2, 0], -1.0, 1.0)
    y = numpy.arcsin(sy)
    locked = numpy.abs(sy) > 1 - 1e-9
    x = numpy.where(locked, numpy.arctan2(-r[:, 1, 2], r[:, 1, 1]),
                    numpy.arctan2(r[:, 2, 1], r[:, 2, 2]))
    z = numpy.where(locked, 0.0, numpy.arctan2(r[:, 1, 0], r[:, 0, 0]))
    return numpy.stack([x, y, z], axis=1)
