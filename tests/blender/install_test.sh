#!/usr/bin/env bash
# scripts/install-blender-addon, run into an empty Blender user folder: the add-on must come up
# enabled in a Blender started without --factory-startup, and grow the default tree.
#   install_test.sh BLENDER BUILD_DIR WORK_DIR
set -euo pipefail
blender=$1 build=$2 work=$3
rm -rf "$work"
export BLENDER_USER_SCRIPTS="$work/scripts" BLENDER_USER_CONFIG="$work/config"
bash "$(dirname "$0")/../../scripts/install-blender-addon" --blender "$blender" --build "$build"
"$blender" -b --python-exit-code 1 --python-expr "
import addon_utils, bpy, sys
from sylvek_tree import rebuild
loaded, enabled = addon_utils.check('sylvek_tree')
bpy.ops.mesh.sylvek_tree_add()
rebuild.wait()
points = len(bpy.context.active_object.data.vertices)
print(f'installed add-on: enabled {enabled}, default tree {points} points')
sys.exit(0 if enabled and points == 4544 else 1)
"
