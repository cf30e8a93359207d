#!/usr/bin/env bash
# The growth table: how the cost of our capture, check and restore (and of
# partclone -c beside the capture) grows with the file count at the same
# used bytes and with the volume size at the same file mix, so that a cost
# linear in the used bytes shows as a flat s/GB and a cost per file as a
# flat s/1000 files. Two series per kind:
#   files: a 2 GiB volume holding 512 MiB in N files (COUNTS, default
#          1000 10000 100000 300000), half random bytes, half text;
#   size:  volumes of G GiB (SIZES, default 0.25 1 2 8) about 60 % full of
#          the mixed files of tools/bench/fill-files.py.
# Each operation runs RUNS times (default 1; the best is kept) from a cold
# cache (caches dropped where root, else the files dropped from the page
# cache), its output flushed inside the timing, pinned to CPUS (default
# 2,3). Prints seconds, MB/s of the used bytes, seconds per GB used and per
# 1,000 files, and the peak resident memory of each.
#   tools/bench/growth-table.sh [program, default build/rel/src/tovra/src/app/tovra] [full|quick, default full]
# quick: ext4 alone at 1,000 and 100,000 files and at 0.25 and 2 GiB.
# Each ext4 point comes twice: "ext4" made by mke2fs -d (plain directories,
# names, inodes and data in one order) and "ext4-mount" written by tar
# through a loop mount as a user's volume is (the kernel's hashed
# directories and allocation; needs root).
# KINDS (default "ext4 ext4-mount ntfs"; fat32 and xfs too) picks the kinds. The work
# goes in TMPDIR (default /var/tmp: the disk; a tmpfs there gives the CPU's
# share), about 3.5 times the used bytes of the largest volume. A kind
# whose tools are missing (mkntfs, ntfs-3g, partclone ...) is left out with
# a message, the partclone rows alone where only partclone is missing.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
program=$(realpath "${1:-$root/build/rel/src/tovra/src/app/tovra}")
scope=${2:-full}
[ -x "$program" ] || { echo "build $program first" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time is missing (the time package)" >&2; exit 1; }
case $scope in
  full) counts=(1000 10000 100000 300000) sizes=(0.25 1 2 8) default_kinds="ext4 ext4-mount ntfs" ;;
  quick) counts=(1000 100000) sizes=(0.25 2) default_kinds="ext4 ext4-mount" ;;
  *) echo "full or quick" >&2; exit 1 ;;
esac
# COUNTS or SIZES of "-" leave that series out.
[ -z "${COUNTS:-}" ] || read -r -a counts <<<"${COUNTS/#-/}"
[ -z "${SIZES:-}" ] || read -r -a sizes <<<"${SIZES/#-/}"
read -r -a kinds <<<"${KINDS:-$default_kinds}"
runs=${RUNS:-1}
export CPUS=${CPUS:-2,3}
source "$root/tools/bench/volume-common.sh"

work=$(mktemp -d "${TMPDIR:-/var/tmp}/growth-table.XXXXXX")
loop=""
cleanup() {
  mountpoint -q "$work/mnt" 2>/dev/null && { umount "$work/mnt" 2>/dev/null || fusermount -u "$work/mnt" 2>/dev/null; }
  [ -z "$loop" ] || losetup -d "$loop" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work"
printf 'volume C: dir=.\ndisk 0 src.disk\ndisk 1 dst.disk\n' >machine.txt
tovra=(env TOVRA_MACHINE="$work/machine.txt" "$program" -batch)
on_tmpfs=0
[ "$(stat -f -c %T .)" = tmpfs ] && on_tmpfs=1
drop=0
[ $on_tmpfs = 1 ] || { [ "$(id -u)" -eq 0 ] && [ -w /proc/sys/vm/drop_caches ] && drop=1; }

# cold <file...>: what the next run reads comes from the disk.
cold() {
  sync
  [ $on_tmpfs = 1 ] && return
  if [ $drop = 1 ]; then
    echo 3 >/proc/sys/vm/drop_caches
  else
    local f
    for f in "$@"; do dd if="$f" iflag=nocache count=0 status=none; done
  fi
}

# timed <label> <written, or ""> <read...> -- <command...>: the best of RUNS cold
# runs, the written file flushed inside the timing; one row of the table.
timed() {
  local label=$1 written=$2 reads=()
  shift 2
  while [ "$1" != -- ]; do reads+=("$1"); shift; done
  shift
  local best="" kib="" r
  for ((r = 0; r < runs; r++)); do
    case $written in
      dst.disk) table_disk dst.disk "$mib" "$type" ;;
      vol.tov) rm -f vol.tov ./*.tvs ;;
      vol.pc) rm -f vol.pc ;;
    esac
    cold "${reads[@]}"
    if ! WRITTEN=$written run_measured bash -c '"$@" && { [ -z "$WRITTEN" ] || sync "$WRITTEN"; }' - "$@"; then
      printf '%-10s %8s %6s %8s  %-16s FAILED: %s\n' "$kind" "$files" "$gib" "$((used / 1000000))" "$label" "$run_error"
      status=1
      return 1
    fi
    if [ -z "$best" ] || awk -v a="$run_secs" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$run_secs; fi
    [ -n "$kib" ] && [ "$kib" -ge "$run_kib" ] || kib=$run_kib
  done
  secs[$label]=$best
  echo "$label|$files|$used|$best" >>series.txt
  awk -v k="$kind" -v n="$files" -v g="$gib" -v u="$used" -v l="$label" -v s="$best" -v m="$kib" 'BEGIN {
    printf "%-10s %8d %6s %8d  %-16s %8.2f %8.1f %8.2f %8.3f %8.1f\n", k, n, g, u / 1e6, l, s,
      (s > 0 ? u / 1e6 / s : 0), s / (u / 1e9), s / (n / 1000), m / 1024 }'
}

# point <mib> <folder>: the volume from the folder's files, then each
# operation on it.
point() {
  mib=$1
  local data=$2
  if ! make_partition "$kind" src.part "$mib" "$data" "$files" >make.log 2>&1; then
    printf '%-10s %8s %6s  the volume could not be made: %s\n' "$kind" "$files" "$gib" "$(grep -v '^$' make.log | tail -1)"
    status=1
    return
  fi
  used=$(used_bytes "$kind" src.part)
  part_to_disk src.part src.disk "$mib" "$type"
  rm -f dst.disk && truncate -s $(((mib + 2) << 20)) dst.disk
  declare -A secs=()
  timed capture vol.tov src.disk -- "${tovra[@]}" '-clone,mode=pcreate,src=1:1,dst=C:\vol.tov'
  if [ -n "$peer" ]; then
    # partclone reads the same partition through a loop device over the disk.
    if loop=$(losetup -r -f --show -o $((1 << 20)) --sizelimit $((mib << 20)) src.disk 2>/dev/null); then
      timed "$peer -c" vol.pc "$loop" -- "$peer" -q -f 0 -c -s "$loop" -o vol.pc
      losetup -d "$loop"
      loop=""
      rm -f vol.pc
    else
      echo "  $peer left out: no loop device here"
    fi
  fi
  timed check "" vol.tov -- "${tovra[@]}" '-chkimg,C:\vol.tov'
  timed restore dst.disk vol.tov -- "${tovra[@]}" '-clone,mode=pload,src=C:\vol.tov:1,dst=2:1'
  if [ -n "${secs[capture]:-}" ] && [ -n "${secs[$peer -c]:-}" ]; then
    awk -v a="${secs[capture]}" -v b="${secs[$peer -c]}" 'BEGIN { printf "%41s capture / partclone -c: %.2fx\n", "", b / a }'
  fi
  rm -f vol.tov ./*.tvs src.disk dst.disk
}

# summary: for each operation of the series in series.txt, its cost
# at the first and the last point, per GB used and per 1,000 files, and
# how far each grew (1.00x: linear in it).
summary() {
  awk -F'|' '
    !($1 in first) { first[$1] = $0; order[++n] = $1 }
    { last[$1] = $0 }
    END {
      for (i = 1; i <= n; i++) {
        split(first[order[i]], a, "|"); split(last[order[i]], b, "|")
        g1 = a[4] / (a[3] / 1e9); g2 = b[4] / (b[3] / 1e9)
        f1 = a[4] / (a[2] / 1000); f2 = b[4] / (b[2] / 1000)
        printf "  %-18s s/GB %7.2f -> %7.2f (%5.2fx)   s/kfile %8.3f -> %8.3f (%5.2fx)   over %.1fx the files, %.1fx the used bytes\n",
          order[i], g1, g2, (g1 > 0 ? g2 / g1 : 0), f1, f2, (f1 > 0 ? f2 / f1 : 0), b[2] / a[2], b[3] / a[3]
      }
    }' series.txt
  rm -f series.txt
}

status=0
echo "$(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg) at the start; $program; in $work ($([ $on_tmpfs = 1 ] && echo tmpfs || echo "the disk, caches dropped")); pinned to cores $CPUS; best of $runs"
printf '%-10s %8s %6s %8s  %-16s %8s %8s %8s %8s %8s\n' kind files GiB "used MB" operation seconds "MB/s" "s/GB" "s/kfile" "peak MiB"
for kind in "${kinds[@]}"; do
  missing=$(missing_tools "$kind")
  if [ -n "$missing" ]; then
    echo "$kind left out: missing $missing"
    continue
  fi
  type=$(partition_type "$kind")
  peer=$(peer_of "$kind")
  if ! command -v "$peer" >/dev/null; then
    echo "$kind: $peer is missing (partclone): its rows are left out"
    peer=""
  fi
  [ ${#counts[@]} -eq 0 ] || echo "--- $kind by file count: 512 MiB in a 2 GiB volume"
  for files in "${counts[@]}"; do
    rm -rf data
    fill_files data $((512 << 20)) "$files" >/dev/null
    gib=2
    point 2048 data
  done
  [ ! -f series.txt ] || summary
  [ ${#sizes[@]} -eq 0 ] || echo "--- $kind by volume size: about 60 % in the mixed files"
  for gib in "${sizes[@]}"; do
    m=$(awk -v g="$gib" 'BEGIN { printf "%d", g * 1024 }')
    rm -rf data
    files=$(fill_files data $((m * 1024 * 1024 * 58 / 100)))
    point "$m" data
  done
  [ ! -f series.txt ] || summary
  rm -rf data
done
exit $status
