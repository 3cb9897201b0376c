# The add-on's conversions between the host's space and Blender's, checked against Blender's
# own mathutils: leaf matrices of every kind (turned, scaled, mirrored, at the poles of the
# Euler angles) come back whole from the rotation and scale the instancer gets, and polygons
# keep their corners through the winding flip.
#
#   blender -b --factory-startup --python-exit-code 1 --python space_test.py -- ADDON_PARENT_DIR

import math
import sys

import numpy
from mathutils import Euler

sys.path.insert(0, sys.argv[sys.argv.index("--") + 1])
from sylvek_tree import space  # noqa: E402

failures = []


def report(ok, check, detail):
    print(f"{'PASS' if ok else 'FAIL'} {check}: {detail}", flush=True)
    if not ok:
        failures.append(check)


SWAP = numpy.array([[1, 0, 0, 0], [0, 0, 1, 0], [0, 1, 0, 0], [0, 0, 0, 1]], float)


def blender_matrix(euler, scale, at):
    """A placement in Blender: turned by `euler`, times `scale` along its axes, at `at` m."""
    m = numpy.eye(4)
    m[:3, :3] = numpy.array(Euler(euler, "XYZ").to_matrix()) @ numpy.diag(scale)
    m[:3, 3] = at
    return m


def host_matrix(blender):
    """The same placement as the host gives it: conjugated by the y-z swap, in cm."""
    m = SWAP @ blender @ SWAP
    m[:3, 3] *= 100
    return m


CASES = [
    ("turned", (0.3, -1.1, 2.0), (1, 1, 1)),
    ("scaled", (0.3, -1.1, 2.0), (0.37, 0.37, 0.37)),
    ("pole +90", (0.4, math.pi / 2, 0.2), (1, 1, 1)),
    ("pole -90", (0.4, -math.pi / 2, -0.7), (2, 2, 2)),
    ("mirrored", (1.0, 0.2, -0.5), (-1, 1, 1)),
    ("mirrored scaled", (0.0, 0.0, 0.0), (0.5, 0.5, -0.5)),
    ("identity", (0, 0, 0), (1, 1, 1)),
]


def check_matrices():
    wanted = [blender_matrix(e, sc, (0.1 * i, -0.03, 2.5)) for i, (_, e, sc) in enumerate(CASES)]
    host = numpy.array([host_matrix(m) for m in wanted], dtype=numpy.float32)
    translation, rotation, scale = space.matrices_to_blender(host)
    for i, (name, _, _) in enumerate(CASES):
        rebuilt = numpy.eye(4)
        turn = numpy.array(Euler(tuple(float(a) for a in rotation[i]), "XYZ").to_matrix())
        rebuilt[:3, :3] = turn @ numpy.diag(scale[i].astype(float))
        rebuilt[:3, 3] = translation[i]
        difference = numpy.abs(rebuilt - wanted[i]).max()
        report(difference < 1e-5, f"matrix {name}", f"largest difference {difference:.1e}")


def check_points():
    host = numpy.array([[1.0, 2.0, 3.0], [-290.9, 0.5, 1e-3]], dtype=numpy.float32)
    blender = space.points_to_blender(host)
    # y and z swapped, each length times 0.01 in double and rounded once, as the exporters do.
    expected = numpy.array([[numpy.float32(float(p[axis]) * 0.01) for axis in (0, 2, 1)]
                            for p in host], dtype=numpy.float32)
    back = space.points_to_host(blender)
    report(numpy.array_equal(blender, expected) and numpy.allclose(back, host, rtol=1e-6),
           "points", f"{blender.tolist()}, back {back.tolist()}")


def check_polygons():
    quads = numpy.array([[0, 1, 2, 3], [4, 5, 6, 6], [7, 8, 9, 10]], dtype=numpy.int32)
    totals, order = space.polygon_corners(quads)
    corners = space.corner_values(quads, order)
    starts = numpy.concatenate([[0], numpy.cumsum(totals)[:-1]])
    back = space.polygons_to_host(starts, totals, corners)
    wanted = [0, 3, 2, 1, 4, 6, 5, 7, 10, 9, 8]
    report(corners.tolist() == wanted and numpy.array_equal(back, quads),
           "polygons", f"Blender corners {corners.tolist()}, back {back.tolist()}")
    only_quads = quads[[0, 2]]
    totals, order = space.polygon_corners(only_quads)
    report(order is None and space.corner_values(only_quads, order).tolist()
           == [0, 3, 2, 1, 7, 10, 9, 8], "quadrangles", "every polygon a quadrangle: one gather")


check_matrices()
check_points()
check_polygons()
if failures:
    sys.exit(f"{len(failures)} failed: {', '.join(failures)}")
