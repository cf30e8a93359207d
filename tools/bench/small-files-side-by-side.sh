#!/usr/bin/env bash
# Capture of a volume of many small files beside partclone, in one run: for
# each count N a partition image of MIB MiB (default 1024) holds N files of
# FILE_BYTES each (default 256 MiB over N), spread over folders of at most
# 1,000, captured uncompressed by our program (-clone,mode=pcreate) and by
# partclone.<fs> -c -f 0, both pinned to the same cores (CPUS, default 2,3),
# alternately, ROUNDS times each (default 3). Prints the median wall
# seconds of each, the ratio of the rates (partclone's seconds over ours:
# above 1 is faster than partclone) and our peak memory.
#   tools/bench/small-files-side-by-side.sh [program, default build/run/src/tovra/src/app/tovra] [ext4|ntfs, default ext4] [counts..., default 1000 10000 100000]
# ext4 comes twice, a row each (SOURCES picks them): "mke2fs-d", made with
# mke2fs -d from a folder (plain directories, names, inodes and data in one
# order), and "mount", written by tar through a loop mount as a user's
# volume is (the kernel's hashed directories and allocation; needs root,
# else that row says so). NTFS with mkntfs, filled through an ntfs-3g mount
# of the image file (FUSE), else file by file with ntfscp (slow for large
# counts). The volumes are on tmpfs (the CPU's share); with DISK=<folder>
# they are in that folder on the disk, every page cache dropped before each
# run (as root; else the files' own pages), and, as root, both programs
# read the same loop device (direct I/O) backed by the disk file.
# TOVRA_BENCH_RESULTS names a file that gets a line "<fs> <source> <N>
# files <MiB> MiB|tovra capture or <peer> -c|seconds|used bytes|peak KiB"
# for each run. Installs partclone, ntfs-3g and e2fsprogs when missing
# (apt-get; root or sudo).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
program=$(realpath "${1:-$root/build/run/src/tovra/src/app/tovra}")
kind=${2:-ext4}
shift $(($# < 2 ? $# : 2))
counts=("$@")
[ ${#counts[@]} -gt 0 ] || counts=(1000 10000 100000)
runs=${ROUNDS:-${RUNS:-3}}
cpus=${CPUS:-2,3}
[ -x "$program" ] || { echo "build $program first (tools/run -ver)" >&2; exit 1; }
case $kind in
  ext4) pc=partclone.extfs type=83 ;;
  ntfs) pc=partclone.ntfs type=7 ;;
  *) echo "unknown kind $kind (ext4 or ntfs)" >&2; exit 1 ;;
esac
need=()
command -v "$pc" >/dev/null || need+=(partclone)
command -v mke2fs >/dev/null || need+=(e2fsprogs)
{ [ "$kind" != ntfs ] || command -v mkntfs >/dev/null; } || need+=(ntfs-3g)
if [ ${#need[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${need[@]}"
fi

if [ -n "${DISK:-}" ]; then
  place=$DISK
else
  place=/dev/shm
  [ "$(stat -f -c %T "$place" 2>/dev/null)" = tmpfs ] || { echo "no tmpfs at /dev/shm: the figures would be the disk's" >&2; place=${TMPDIR:-/tmp}; }
fi
work=$(mktemp -d "$place/small-files.XXXXXX")
loops=()
cleanup() {
  mountpoint -q "$work/mnt" 2>/dev/null && { umount "$work/mnt" 2>/dev/null || fusermount -u "$work/mnt" 2>/dev/null || true; }
  local l
  for l in ${loops[@]+"${loops[@]}"}; do losetup -d "$l" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work"
# shellcheck source=volume-common.sh
source "$root/tools/bench/volume-common.sh"

mib=${MIB:-1024}
export CPUS=$cpus
tovra=(env TOVRA_MACHINE="$work/machine.txt" "$program" -batch)

# fill <folder> <count>: count files of random bytes of FILE_BYTES each, or
# adding up to 256 MiB, in folders of at most 1,000 files.
fill() {
  local dir=$1 n=$2
  mkdir -p "$dir"
  python3 - "$dir" "$n" "$((${FILE_BYTES:-0} > 0 ? n * FILE_BYTES : 256 << 20))" <<'EOF'
import os, sys
root, n, total = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
size, extra = divmod(total, n)
chunk = os.urandom(1 << 20)
for i in range(n):
    d = os.path.join(root, "d%04d" % (i // 1000))
    if i % 1000 == 0:
        os.makedirs(d, exist_ok=True)
    s = size + (1 if i < extra else 0)
    off = (i * 7919) % (len(chunk) - min(s, len(chunk)) + 1)
    with open(os.path.join(d, "f%06d" % i), "wb") as f:
        while s > 0:
            w = min(s, len(chunk) - off)
            f.write(chunk[off:off + w])
            s -= w
            off = 0
EOF
}

# make_volume <count> <source>: vol.part (the partition) and vol.disk (it at
# 1 MiB in an MBR disk, for our program); ext4 from mke2fs -d or, with the
# source "mount", through a mount. Returns 1 with a message where it cannot.
make_volume() {
  local n=$1 source=$2
  rm -rf data vol.part vol.disk
  if [ "$kind" = ext4 ]; then
    fill data "$n"
    local how=ext4
    [ "$source" != mount ] || how=ext4-mount
    make_partition "$how" vol.part "$mib" data "$n" || return 1
  else
    truncate -s $((mib << 20)) vol.part
    mkntfs -q -F -Q -p 2048 -H 255 -S 63 vol.part >/dev/null 2>&1 || return 1
    mkdir -p mnt
    if ntfs-3g -o big_writes vol.part mnt 2>/dev/null; then
      fill mnt "$n" || { umount mnt; return 1; }
      umount mnt
    else
      if [ "$n" -gt 20000 ]; then
        echo "  skipped: no FUSE here for ntfs-3g, and $n files one by one with ntfscp take too long"
        return 1
      fi
      # ntfscp makes no folders: every file goes in the root.
      fill data "$n"
      local f
      for f in data/*/*; do ntfscp -q vol.part "$f" "/$(basename "$f")" || return 1; done
    fi
  fi
  rm -rf data
  truncate -s $(((mib + 2) << 20)) vol.disk
  printf 'label: dos\nstart=2048, size=%d, type=%s\n' $((mib * 2048)) "$type" | sfdisk -q vol.disk
  dd if=vol.part of=vol.disk bs=1M seek=1 conv=notrunc,sparse status=none
}

# attach: as root on the disk, vol.disk on a loop device for our program
# and its partition on another for partclone (disk and peer_source set);
# otherwise the files themselves.
attach() {
  local l
  for l in ${loops[@]+"${loops[@]}"}; do losetup -d "$l" 2>/dev/null || true; done
  loops=()
  disk=vol.disk peer_source=vol.part
  [ -n "${DISK:-}" ] && [ "$(id -u)" -eq 0 ] || return 0
  local whole part
  if whole=$(losetup -f --show --direct-io=on vol.disk 2>/dev/null) && loops+=("$whole") &&
    part=$(losetup -f --show --direct-io=on -o $((1 << 20)) --sizelimit $((mib << 20)) vol.disk 2>/dev/null) && loops+=("$part"); then
    disk=$whole peer_source=$part
    rm -f vol.part
  fi
}

# seconds <row> <label> <output> <command...>: wall seconds and peak KiB of
# a run, its output flushed inside the timing, read cold on the disk; empty
# on failure (the last line of its log on stderr).
seconds() {
  local row=$1 label=$2 out=$3
  shift 3
  rm -f "$out" ./*.tvs
  if [ -n "${DISK:-}" ]; then drop_caches vol.disk "$peer_source"; else sync; fi
  if OUT=$out run_measured bash -c '"$@" && sync "$OUT"' - "$@"; then
    bench_result "$row" "$label" "$run_secs" "$used" "$run_kib"
    echo "$run_secs $run_kib"
  else
    echo "FAILED: $run_error" >&2
  fi
}

echo "$(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg) at the start; $kind, $mib MiB partitions on $place holding N files; pinned to cores $cpus; medians of $runs"
printf '%10s %-9s %12s %12s %10s %10s\n' files source "tovra s" "$pc s" "ratio" "tovra MiB"
sources=(mount)
[ "$kind" != ext4 ] || sources=(${SOURCES:-mke2fs-d mount})
status=0
for n in "${counts[@]}"; do
  for source in "${sources[@]}"; do
    if ! make_volume "$n" "$source"; then
      printf '%10s %-9s could not make the volume\n' "$n" "$source"
      status=1
      continue
    fi
    used=$(used_bytes "$kind" vol.part)
    attach
    printf 'volume C: dir=.\ndisk 0 %s\n' "$disk" >machine.txt
    row="$kind $source $n files $mib MiB"
    ours=() theirs=() peak=0
    for ((r = 0; r < runs; r++)); do
      read -r t k < <(seconds "$row" "tovra capture" vol.tov "${tovra[@]}" '-clone,mode=pcreate,src=1:1,dst=C:\vol.tov') || true
      if [ -n "${t:-}" ]; then ours+=("$t"); peak=$((k > peak ? k : peak)); else status=1; fi
      read -r t k < <(seconds "$row" "$pc -c" vol.pc "$pc" -q -f 0 -c -s "$peer_source" -o vol.pc) || true
      if [ -n "${t:-}" ]; then theirs+=("$t"); else status=1; fi
    done
    rm -f vol.tov vol.pc ./*.tvs
    a=$(printf '%s\n' ${ours[@]+"${ours[@]}"} | median)
    b=$(printf '%s\n' ${theirs[@]+"${theirs[@]}"} | median)
    awk -v n="$n" -v src="$source" -v a="$a" -v b="$b" -v k="$peak" 'BEGIN {
      printf "%10d %-9s %12s %12s %10s %10.1f\n", n, src, (a == "" ? "failed" : sprintf("%.2f", a)), (b == "" ? "failed" : sprintf("%.2f", b)),
        (a > 0 && b > 0 ? sprintf("%.2fx", b / a) : "-"), k / 1024 }'
  done
done
exit $status
