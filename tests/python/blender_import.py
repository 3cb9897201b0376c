# Blender's own Python imports the module and builds the default tree with it.
import sys

sys.path.insert(0, sys.argv[sys.argv.index("--") + 1])
import sylvek  # noqa: E402

tree = sylvek.build(sylvek.default_preset())
assert tree.points.shape[0] > 0 and tree.leaf_matrices.shape[0] > 0, "an empty tree"
print("sylvek in Blender:", sys.version.split()[0], tree.points.shape, tree.leaf_matrices.shape)
