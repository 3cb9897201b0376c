#!/usr/bin/env bash
# One tile of a forest per array task (docs/forest.md). Write the manifests first, then submit:
#   sylvek forest forest.json --tiles 64 --out /shared/tiles
#   sbatch --array=0-63 scripts/forest-tiles.sbatch /shared/tiles [path/to/sylvek]
# Task K builds /shared/tiles/tile-K.glb from tile-K.json. Each task computes the whole
# forest's placements itself (the same everywhere) and builds only the trees its tile uses.
#SBATCH --job-name=sylvek-forest
#SBATCH --cpus-per-task=1
set -euo pipefail
tiles=${1:?give the folder of the tile manifests}
sylvek=${2:-sylvek}
exec "$sylvek" forest "$tiles/tile-${SLURM_ARRAY_TASK_ID:?run as an array task}.json" --quiet
