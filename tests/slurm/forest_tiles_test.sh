#!/usr/bin/env bash
# A one-node Slurm cluster started on this machine (munge with a key of its own, slurmctld and
# slurmd from a configuration in a temporary folder, no cgroups) builds a 4-tile forest through
# scripts/forest-tiles.sbatch and `sbatch --wait`; the tiles' placements together must be the
# single-machine forest's. Run as root. Every daemon it starts is stopped however it ends.
# Usage: forest_tiles_test.sh SYLVEK SOURCE_DIR
set -euo pipefail
sylvek=$1
source_dir=$2
SKIP=77

for binary in munged slurmctld slurmd sbatch sinfo scancel; do
  if ! command -v "$binary" > /dev/null; then
    echo "SKIP: $binary is not installed (apt-get install slurm-wlm munge)"
    exit $SKIP
  fi
done

work=$(mktemp -d /tmp/sylvek-slurm-XXXXXX)
pids=()
stop() {
  local code=$?
  scancel --quiet --full --name=sylvek-forest 2> /dev/null || true
  for pid in "${pids[@]}"; do kill "$pid" 2> /dev/null || true; done
  for pid in "${pids[@]}"; do
    for _ in $(seq 50); do kill -0 "$pid" 2> /dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2> /dev/null || true
  done
  if [ "$code" -ne 0 ]; then
    for log in "$work"/*.log "$work"/tiles/*.log; do
      [ -f "$log" ] && { echo "== $log"; tail -n 20 "$log"; }
    done
  fi
  rm -rf "$work"
  exit "$code"
}
trap stop EXIT INT TERM

free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
host=$(hostname -s)
mkdir -p "$work/state" "$work/spool" "$work/tiles"

# munge: a key of its own and its socket in the folder.
dd if=/dev/urandom of="$work/munge.key" bs=1024 count=1 status=none
chmod 400 "$work/munge.key"
munged --foreground --force --key-file="$work/munge.key" --socket="$work/munge.socket" \
  --pid-file="$work/munged.pid" --log-file="$work/munged.log" --seed-file="$work/munge.seed" \
  > "$work/munged.out.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do [ -S "$work/munge.socket" ] && break; sleep 0.1; done

export SLURM_CONF="$work/slurm.conf"
# The daemons on two ports free a moment ago: another program may take one in between (the
# suite's servers run beside this test), so a cluster that does not come up is started again.
start_cluster() {
  local ctld_port slurmd_port
  ctld_port=$(free_port)
  slurmd_port=$(free_port)
  [ "$ctld_port" != "$slurmd_port" ] || return 1
  cat > "$SLURM_CONF" << CONF
ClusterName=sylvektest
SlurmctldHost=$host(127.0.0.1)
SlurmctldPort=$ctld_port
SlurmdPort=$slurmd_port
AuthType=auth/munge
AuthInfo=socket=$work/munge.socket
CredType=cred/munge
SlurmUser=root
SlurmdUser=root
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
SchedulerType=sched/builtin
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
ReturnToService=2
MpiDefault=none
StateSaveLocation=$work/state
SlurmdSpoolDir=$work/spool
SlurmctldPidFile=$work/slurmctld.pid
SlurmdPidFile=$work/slurmd.pid
SlurmctldLogFile=$work/slurmctld.log
SlurmdLogFile=$work/slurmd.log
NodeName=$host NodeAddr=127.0.0.1 CPUs=2 State=UNKNOWN
PartitionName=forest Nodes=ALL Default=YES MaxTime=INFINITE State=UP
CONF
  slurmctld -D -i -f "$SLURM_CONF" > "$work/slurmctld.out.log" 2>&1 &
  cluster=($!)
  slurmd -D -f "$SLURM_CONF" > "$work/slurmd.out.log" 2>&1 &
  cluster+=($!)
  pids+=("${cluster[@]}")
  for _ in $(seq 40); do
    sinfo --noheader --format=%T 2> /dev/null | grep -q idle && return 0
    sleep 0.5
  done
  for pid in "${cluster[@]}"; do kill "$pid" 2> /dev/null || true; done
  for pid in "${cluster[@]}"; do
    for _ in $(seq 50); do kill -0 "$pid" 2> /dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2> /dev/null || true
  done
  rm -rf "$work/state" "$work/spool" && mkdir -p "$work/state" "$work/spool"
  return 1
}
ready=
for _ in 1 2 3; do
  if start_cluster; then ready=1; break; fi
done
[ -n "$ready" ] || { echo "FAIL: the node never became idle"; exit 1; }

# A 4-tile forest: the manifests, then one array task per tile.
cat > "$work/forest.json" << FOREST
{"seed": 12, "area": [40, 40], "count": 40, "spacing": 2, "scaleJitter": 0.1,
 "species": [{"preset": "$source_dir/presets/bonsai.json", "weight": 2, "seeds": [0, 2]},
             {"preset": "$source_dir/presets/root-plate.json"}]}
FOREST
"$sylvek" forest "$work/forest.json" --tiles 4 --out "$work/tiles" --quiet
"$sylvek" forest "$work/forest.json" -o "$work/whole.glb" --quiet
timeout 300 sbatch --wait --array=0-3 --output="$work/tiles/task-%a.log" \
  "$source_dir/scripts/forest-tiles.sbatch" "$work/tiles" "$sylvek"

# The placements: the scene's roots with their places, each tile's once, all the whole's.
python3 - "$work/whole.glb" "$work"/tiles/tile-{0,1,2,3}.glb << 'CHECK'
import json, struct, sys
def placements(path):
    data = open(path, "rb").read()
    size = struct.unpack("<I", data[12:16])[0]
    gltf = json.loads(data[20:20 + size])
    return {gltf["nodes"][n]["name"]: gltf["nodes"][n].get("translation") for n in gltf["scenes"][0]["nodes"]}
whole = placements(sys.argv[1])
joined = {}
for tile in sys.argv[2:]:
    for name, at in placements(tile).items():
        assert name not in joined, f"{name} in two tiles"
        joined[name] = at
assert joined == whole, f"tiles hold {len(joined)} placements, the forest {len(whole)}"
print(f"PASS: 4 tiles through Slurm hold the forest's {len(whole)} placements, each once")
CHECK
