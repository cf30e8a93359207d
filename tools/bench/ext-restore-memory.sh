#!/usr/bin/env bash
# Peak memory of an ext4 partition restore by volume size: for each size an
# ext4 partition filled about 60 % with mixed files (small, medium and large
# ones of random and text bytes, some with holes, in folders, with hard and
# symbolic links) is captured (-clone,mode=pcreate) and restored onto a blank
# partition of the same size (-clone,mode=pload), each under /usr/bin/time -v.
# Prints the peak resident memory of the capture and of the restore; the
# restored partition is checked with e2fsck -fn.
#   tools/bench/ext-restore-memory.sh [program, default build/run/src/tovra/src/app/tovra] [GiB..., default 2 8]
# The files go in TMPDIR (default /tmp); a size of N GiB needs about 2 N GiB
# there. TOVRA_BENCH_COMPARE=1 also compares every file (debugfs rdump, diff -r),
# which keeps the files made for the partition until then (3 N GiB).
# TOVRA_BENCH_AGED=1 restores aged volumes instead (tools/bench/ext-aged-volume.sh),
# whose files are not compared.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
program=$(realpath "${1:-$root/build/run/src/tovra/src/app/tovra}")
shift $(($# < 1 ? $# : 1))
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(2 8)
[ -x "$program" ] || { echo "build $program first (tools/run -ver)" >&2; exit 1; }
for tool in mke2fs e2fsck debugfs dumpe2fs sfdisk python3; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (e2fsprogs, fdisk, python3)" >&2; exit 1; }
done
[ -x /usr/bin/time ] || { echo "/usr/bin/time is missing (the time package)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/ext-restore-memory.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
printf 'volume C: dir=.\ndisk 0 vol.disk\ndisk 1 target.disk\n' >machine.txt
tovra=(env TOVRA_MACHINE="$work/machine.txt" "$program" -batch)

# fill <folder> <bytes>: a fifth of the bytes in files of 1-16 KiB, two
# fifths in files of 64 KiB-1 MiB, the rest in files of 8-64 MiB (some with
# holes, which take no blocks), 500 to a folder, and a few links.
fill() {
  python3 - "$1" "$2" <<'EOF'
import os, random, sys
root, total = sys.argv[1], int(sys.argv[2])
rng = random.Random(7)
noise = os.urandom(4 << 20)
text = b"".join(b"line %d of a text file with some words in it\n" % i for i in range(100000))
def content(size, kind):
    if kind == 0:
        off = rng.randrange(len(noise) - min(size, len(noise)) + 1)
        piece = noise[off:off + size]
    else:
        piece = text[:size] if size <= len(text) else text
    return piece
count = 0
def write(size, sparse=False):
    global count
    d = os.path.join(root, "d%03d" % (count // 500))
    if count % 500 == 0:
        os.makedirs(d, exist_ok=True)
    path = os.path.join(d, "f%06d" % count)
    kind = count % 2
    with open(path, "wb") as f:
        left = size
        while left > 0:
            piece = content(min(left, 1 << 20), kind)
            if sparse and (size - left) // (1 << 20) % 4 == 1:
                f.seek(len(piece), 1)
            else:
                f.write(piece)
            left -= len(piece)
        f.truncate(size)
    count += 1
    return path
for share, low, high in ((0.2, 1 << 10, 16 << 10), (0.4, 64 << 10, 1 << 20), (0.4, 8 << 20, 64 << 20)):
    left = int(total * share)
    while left > 0:
        size = min(left, rng.randrange(low, high))
        p = write(size, sparse=high > (1 << 20) and count % 5 == 0)
        left -= size
        if count % 97 == 0:
            os.link(p, p + ".link")
        if count % 89 == 0:
            os.symlink(os.path.basename(p), p + ".sym")
EOF
}

# peak <label> <command...>: runs it under /usr/bin/time -v, prints its peak RSS.
peak() {
  local label=$1
  shift
  if /usr/bin/time -v -o time.txt "$@" >run.log 2>&1; then
    awk -F': ' -v l="$label" '/Maximum resident set size/ {k = $2} /Elapsed \(wall clock\)/ {w = $2}
      END {printf "  %-10s %8.1f MiB peak RSS, %s wall\n", l, k / 1024, w}' time.txt
  else
    echo "  $label FAILED: $(grep -v '^$' run.log | tail -1)"
    return 1
  fi
}

status=0
echo "$(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg) at the start; ext4 partitions about 60 % full"
for gib in "${sizes[@]}"; do
  mib=$((gib * 1024))
  rm -rf data vol.part vol.disk target.disk vol.tov ./*.tvs
  if [ "${TOVRA_BENCH_AGED:-0}" = 1 ]; then
    "$root/tools/bench/ext-aged-volume.sh" vol.part "$mib" >/dev/null
  else
    fill data $((mib * 1024 * 1024 * 6 / 10))
    truncate -s $((mib << 20)) vol.part
    mke2fs -q -F -t ext4 -d data vol.part
    [ "${TOVRA_BENCH_COMPARE:-0}" = 1 ] || rm -rf data
  fi
  truncate -s $(((mib + 2) << 20)) vol.disk target.disk
  for disk in vol.disk target.disk; do
    printf 'label: dos\nstart=2048, size=%d, type=83\n' $((mib * 2048)) | sfdisk -q "$disk"
  done
  dd if=vol.part of=vol.disk bs=1M seek=1 conv=notrunc,sparse status=none
  used=$(dumpe2fs -h vol.part 2>/dev/null | awk -F': *' '/^Block count/ {t = $2} /^Free blocks/ {f = $2} /^Block size/ {b = $2} /^Inode count/ {i = $2} /^Free inodes/ {fi = $2} END {printf "%d MiB in use, %d inodes", (t - f) * b / 1048576, i - fi}')
  echo "$gib GiB: $used"
  rm -f vol.part
  peak capture "${tovra[@]}" '-clone,mode=pcreate,src=1:1,dst=C:\vol.tov' || { status=1; continue; }
  peak restore "${tovra[@]}" '-clone,mode=pload,src=C:\vol.tov:1,dst=2:1' || { status=1; continue; }
  dd if=target.disk of=restored.part bs=1M skip=1 conv=sparse status=none
  if e2fsck -fn restored.part >fsck.log 2>&1; then
    echo "  e2fsck -fn: clean"
  else
    echo "  e2fsck -fn: FAILED ($(grep -v '^$' fsck.log | tail -1))"
    status=1
  fi
  if [ "${TOVRA_BENCH_COMPARE:-0}" = 1 ] && [ "${TOVRA_BENCH_AGED:-0}" != 1 ]; then
    rm -rf out && mkdir out
    debugfs -R "rdump / out" restored.part >/dev/null 2>&1
    if diff -r --no-dereference -x lost+found data out >diff.log 2>&1; then
      echo "  files: equal"
    else
      echo "  files: DIFFER ($(head -1 diff.log))"
      status=1
    fi
    rm -rf out data
  fi
  rm -f restored.part vol.tov ./*.tvs
done
exit $status
