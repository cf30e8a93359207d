#!/usr/bin/env bash
# Capture of a volume of many small files beside partclone, in one run: for
# each count N a 1 GiB partition image on tmpfs holds 256 MiB of data in N
# files (spread over folders of at most 1,000), captured uncompressed by our
# program (-clone,mode=pcreate) and by partclone.<fs> -c -f 0, both pinned
# to the same cores (CPUS, default 2,3), alternately, RUNS times each
# (default 3). Prints the best wall seconds of each and the ratio of the
# rates (partclone's seconds over ours: above 1 is faster than partclone).
#   tools/bench/small-files-side-by-side.sh [program, default build/run/src/tovra/src/app/tovra] [ext4|ntfs, default ext4] [counts..., default 1000 10000 100000]
# ext4 comes twice, a row each: made with mke2fs -d from a folder (plain
# directories, names, inodes and data in one order), and written by tar
# through a loop mount as a user's volume is (the kernel's hashed
# directories and allocation; needs root, else that row says so). NTFS with mkntfs, filled
# through an ntfs-3g mount of the image file (FUSE), else file by file with
# ntfscp (slow for large counts). Installs partclone, ntfs-3g and e2fsprogs
# when missing (apt-get; root or sudo).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
program=$(realpath "${1:-$root/build/run/src/tovra/src/app/tovra}")
kind=${2:-ext4}
shift $(($# < 2 ? $# : 2))
counts=("$@")
[ ${#counts[@]} -gt 0 ] || counts=(1000 10000 100000)
runs=${RUNS:-3}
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

shm=/dev/shm
[ "$(stat -f -c %T "$shm" 2>/dev/null)" = tmpfs ] || { echo "no tmpfs at /dev/shm: the figures would be the disk's" >&2; shm=${TMPDIR:-/tmp}; }
work=$(mktemp -d "$shm/small-files.XXXXXX")
cleanup() {
  mountpoint -q "$work/mnt" 2>/dev/null && { umount "$work/mnt" 2>/dev/null || fusermount -u "$work/mnt" 2>/dev/null || true; }
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work"
# shellcheck source=volume-common.sh
source "$root/tools/bench/volume-common.sh"

mib=1024
data_bytes=$((256 << 20))
pin=(taskset -c "$cpus")
tovra=(env TOVRA_MACHINE="$work/machine.txt" "$program" -batch)
printf 'volume C: dir=.\ndisk 0 vol.disk\n' >machine.txt

# fill <folder> <count>: count files of random bytes adding up to 256 MiB,
# in folders of at most 1,000 files.
fill() {
  local dir=$1 n=$2
  mkdir -p "$dir"
  python3 - "$dir" "$n" "$data_bytes" <<'EOF'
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
  truncate -s $((mib << 20)) vol.part
  if [ "$kind" = ext4 ]; then
    fill data "$n"
    # Enough inodes for the count at any size.
    local inodes=$((n + 4096))
    if [ "$source" = mount ]; then
      mke2fs -q -F -t ext4 -N "$inodes" vol.part && ext4_fill_mounted vol.part data || return 1
    else
      mke2fs -q -F -t ext4 -N "$inodes" -d data vol.part || return 1
    fi
  else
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

# seconds <output> <command...>: wall seconds of a run, its output flushed
# inside the timing; empty on failure (the last line of its log on stderr).
seconds() {
  local out=$1
  shift
  rm -f "$out" ./*.tvs
  sync
  if OUT=$out /usr/bin/time -f %e -o time.txt "${pin[@]}" bash -c '"$@" && sync "$OUT"' - "$@" >run.log 2>&1; then
    cat time.txt
  else
    echo "FAILED: $(grep -v '^$' run.log | tail -1)" >&2
  fi
}

min() { awk -v a="$1" -v b="$2" 'BEGIN { print (a == "" || (b != "" && b < a)) ? b : a }'; }

echo "$(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg) at the start; $kind, $mib MiB partitions on $shm holding 256 MiB in N files; pinned to cores $cpus; best of $runs"
printf '%10s %-9s %12s %12s %10s\n' files source "tovra s" "$pc s" "ratio"
sources=(mount)
[ "$kind" != ext4 ] || sources=(mke2fs-d mount)
status=0
for n in "${counts[@]}"; do
  for source in "${sources[@]}"; do
    if ! make_volume "$n" "$source"; then
      printf '%10s %-9s could not make the volume\n' "$n" "$source"
      status=1
      continue
    fi
    ours="" theirs=""
    for ((r = 0; r < runs; r++)); do
      t=$(seconds vol.tov "${tovra[@]}" '-clone,mode=pcreate,src=1:1,dst=C:\vol.tov')
      [ -n "$t" ] || status=1
      ours=$(min "$ours" "$t")
      t=$(seconds vol.pc "$pc" -q -f 0 -c -s vol.part -o vol.pc)
      [ -n "$t" ] || status=1
      theirs=$(min "$theirs" "$t")
    done
    rm -f vol.tov vol.pc ./*.tvs
    awk -v n="$n" -v src="$source" -v a="$ours" -v b="$theirs" 'BEGIN {
      printf "%10d %-9s %12s %12s %9s\n", n, src, (a == "" ? "failed" : sprintf("%.2f", a)), (b == "" ? "failed" : sprintf("%.2f", b)),
        (a > 0 && b > 0 ? sprintf("%.2fx", b / a) : "-") }'
  done
done
exit $status
