#!/usr/bin/env bash
# An aged ext4 volume: rounds of files written and about half of them
# deleted again (debugfs, no mount), so that free space and the files
# written last are fragmented, the last round filling it to about 60 %.
#   tools/bench/ext-aged-volume.sh <partition file> [MiB, default 2048] [rounds, default 6]
# Prints the blocks in use, the files and the extents per file at the end.
set -euo pipefail
part=$1
mib=${2:-2048}
rounds=${3:-6}
for tool in mke2fs debugfs dumpe2fs python3; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (e2fsprogs, python3)" >&2; exit 1; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/ext-aged.XXXXXX")
trap 'rm -rf "$work"' EXIT
rm -f "$part"
truncate -s $((mib << 20)) "$part"
mke2fs -q -F -t ext4 "$part"
# One source file of each size; debugfs writes a file from one.
python3 - "$work" "$mib" "$rounds" <<'EOF'
import os, random, sys
work, mib, rounds = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
rng = random.Random(11)
sizes = [1 << 10, 4 << 10, 12 << 10, 40 << 10, 200 << 10, 1 << 20, 3 << 20, 16 << 20]
weights = [25, 30, 20, 12, 8, 3.5, 1.2, 0.3]
noise = os.urandom(16 << 20)
for s in sizes:
    with open(os.path.join(work, "s%d" % s), "wb") as f:
        f.write(noise[:s])
capacity = mib << 20
live = {}  # name -> size
serial = 0
for r in range(rounds):
    last = r == rounds - 1
    goal = capacity * (0.60 if last else 0.80)
    lines = ["mkdir /r%d" % r]
    folder, inFolder = 0, 0
    lines.append("mkdir /r%d/d%d" % (r, folder))
    while sum(live.values()) < goal:
        size = rng.choices(sizes, weights)[0]
        if inFolder == 400:
            folder, inFolder = folder + 1, 0
            lines.append("mkdir /r%d/d%d" % (r, folder))
        name = "/r%d/d%d/f%d" % (r, folder, serial)
        lines.append("write %s/s%d %s" % (work, size, name))
        live[name] = size
        serial += 1
        inFolder += 1
    if not last:
        # About half of everything goes, the older rounds' files too.
        for name in sorted(live):
            if rng.random() < 0.5:
                lines.append("rm %s" % name)
                del live[name]
    with open(os.path.join(work, "round%d.cmd" % r), "w") as f:
        f.write("\n".join(lines) + "\n")
EOF
for r in $(seq 0 $((rounds - 1))); do
  debugfs -w -f "$work/round$r.cmd" "$part" >/dev/null 2>&1
done
dumpe2fs -h "$part" 2>/dev/null | awk -F': *' '/^Block count/ {t = $2} /^Free blocks/ {f = $2} /^Block size/ {b = $2}
  /^Inode count/ {i = $2} /^Free inodes/ {fi = $2}
  END {printf "%d MiB in use of %d, %d inodes\n", (t - f) * b / 1048576, t * b / 1048576, i - fi}'
