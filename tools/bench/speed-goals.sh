#!/usr/bin/env bash
# Each speed goal beside its peer, in one run (not run by CI), ours and the
# peer pinned to the same cores (CPUS, default 2,3), alternately, ROUNDS
# rounds (default 3), medians:
#   1. a cold capture of many small files (4 KiB each, 30,000 and 100,000)
#      of an ext4 written through a mount, 1 and 4 GiB, on a loop device
#      backed by a file on the disk, every page cache dropped before each
#      run, beside partclone.extfs -c -f 0 (small-files-side-by-side.sh);
#   2. a disk copy of a 2 GiB FAT32 + NTFS + ext4 disk on the disk beside
#      sfdisk and partclone -b of each partition, and beside dd with direct
#      I/O of the used bytes (disk-copy-side-by-side.sh);
#   3. the capture and the check of that disk beside dd with direct I/O
#      copying and reading the same used bytes;
#   4. a multicast restore to two clients under 3 % loss at a fixed speed
#      beside udpcast (bench/PeerLink/multicast-peers-side-by-side.sh);
#   5. a FAT32 partition on tmpfs: capture, check, restore and -z1 capture
#      beside partclone.fat32 -c, partclone.chkimg, partclone.fat32 -r and
#      partclone.fat32 -c piped to zstd -1 -T2 (imaging-side-by-side.sh).
# Then one Markdown table: each row's median seconds, ours and the peer's,
# the ratio of the rates (the peer's seconds over ours), its goal and
# whether it is met, and our peak memory (/usr/bin/time -v).
#   tools/bench/speed-goals.sh [program, default build/run/src/tovra/src/app/tovra] [disk folder, default /var/tmp]
# QUICK=1 runs each row once at small sizes (a smoke check). A row whose
# tools are missing (partclone, udpcast, root for the loop devices, mounts
# and namespaces, room on the disk) is left out with a message naming what
# is missing. Installs partclone, udpcast, zstd, pigz, ntfs-3g and strace
# when missing (apt-get; root or sudo).
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
bench=$root/tools/bench
program=$(realpath "${1:-$root/build/run/src/tovra/src/app/tovra}")
disk=${2:-/var/tmp}
[ -x "$program" ] || { echo "build $program first (tools/run -ver)" >&2; exit 1; }
export CPUS=${CPUS:-2,3}
rounds=${ROUNDS:-3}
if [ "${QUICK:-0}" = 1 ]; then
  rounds=1 small=("256:3000") disk_mib=128 cast_mib=64 tmpfs_mib=128 cast_rounds=1
else
  # MiB:files of each small-file volume.
  small=("1024:30000" "1024:100000" "4096:100000") disk_mib=682 cast_mib=256 tmpfs_mib=1024 cast_rounds=$rounds
fi

sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo
need=()
for pair in partclone.fat32:partclone udp-sender:udpcast zstd:zstd pigz:pigz ntfsclone:ntfs-3g strace:strace; do
  command -v "${pair%%:*}" >/dev/null || need+=("${pair#*:}")
done
if [ ${#need[@]} -gt 0 ] && command -v apt-get >/dev/null; then
  { $sudo apt-get update -qq && DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${need[@]}"; } ||
    echo "could not install ${need[*]}: the rows that need them are left out"
fi

results=$(mktemp -d)
trap 'rm -rf "$results"' EXIT
# shellcheck source=volume-common.sh
source "$bench/volume-common.sh"
status=0
started=$(date +%s)
load_start=$(cut -d' ' -f1-3 /proc/loadavg)
section() { printf '\n=== %s\n' "$*"; }
# missing <tool...>: the ones not here.
missing() {
  local t out=""
  for t in "$@"; do command -v "$t" >/dev/null || out+=" $t"; done
  echo "${out# }"
}
# free_mib <folder>
free_mib() { df -Pm "$1" | awk 'NR == 2 {print $4}'; }
# left_out <what>: the row's message.
left_out() {
  echo "left out: $* missing"
  echo "$*" >>"$results/left-out"
}

section "1. Cold capture of many small files on the disk ($disk), ext4 written through a mount"
gone=$(missing partclone.extfs mke2fs losetup)
[ "$(id -u)" -eq 0 ] || gone+=" root (loop devices, the mount, dropping the page cache)"
[ "$(free_mib "$disk")" -ge 6144 ] || gone+=" 6 GiB free in $disk"
if [ -n "${gone# }" ]; then
  left_out "${gone# }"
else
  for volume in "${small[@]}"; do
    IFS=: read -r mib files <<<"$volume"
    DISK=$disk MIB=$mib FILE_BYTES=4096 SOURCES=mount ROUNDS=$rounds TOVRA_BENCH_RESULTS=$results/small \
      "$bench/small-files-side-by-side.sh" "$program" ext4 "$files" || status=1
  done
fi

section "2, 3. Copy, capture and check of a FAT32 + NTFS + ext4 disk on the disk ($disk)"
gone=$(missing partclone.fat32 partclone.ntfs partclone.extfs mkntfs ntfsinfo mkfs.fat mcopy losetup)
[ "$(free_mib "$disk")" -ge $((disk_mib * 3 * 6)) ] || gone+=" $((disk_mib * 3 * 6)) MiB free in $disk"
if [ -n "${gone# }" ]; then
  left_out "${gone# }"
else
  bytes=1
  [ "${QUICK:-0}" != 1 ] && command -v strace >/dev/null || bytes=0
  TMPDIR=$disk TOVRA_BENCH_DD=1 TOVRA_BENCH_BYTES=$bytes ROUNDS=$rounds TOVRA_BENCH_RESULTS=$results/disk \
    "$bench/disk-copy-side-by-side.sh" "$program" "$disk_mib" || status=1
fi

section "4. Multicast restore to two clients under 3 % loss, fixed speed, beside udpcast"
gone=$(missing udp-sender udp-receiver nft unshare)
unshare -rn true 2>/dev/null || gone+=" network namespaces (unshare -rn)"
if [ -n "${gone# }" ]; then
  left_out "${gone# }"
else
  shm=/dev/shm
  [ "$(stat -f -c %T "$shm" 2>/dev/null)" = tmpfs ] || shm=${TMPDIR:-/tmp}
  CLIENTS=2 SPEEDS=fixed ROUNDS=$cast_rounds TMPDIR=$shm "$root/bench/PeerLink/multicast-peers-side-by-side.sh" "$program" "$cast_mib" 100 3 |
    tee "$results/multicast.log" || status=1
  # Its medians line: "<ours>  X s  udpcast Y s  Rx".
  awk '/^tovra -MP.* udpcast / { printf "multicast|tovra|%s||\nmulticast|udpcast|%s||\n", $(NF - 5), $(NF - 2) }' \
    "$results/multicast.log" >"$results/multicast"
fi

section "5. A FAT32 partition on tmpfs beside partclone"
gone=$(missing partclone.fat32 partclone.chkimg zstd pigz mkfs.fat mcopy)
if [ -n "${gone# }" ]; then
  left_out "${gone# }"
else
  shm=/dev/shm
  [ "$(stat -f -c %T "$shm" 2>/dev/null)" = tmpfs ] || echo "no tmpfs at /dev/shm: these rows are the disk's"
  for ((r = 1; r <= rounds; r++)); do
    echo "--- round $r"
    KINDS=fat32 TMPDIR=$shm TOVRA_BENCH_RESULTS=$results/tmpfs "$bench/imaging-side-by-side.sh" "$program" "$tmpfs_mib" || status=1
  done
fi

# figure <file> <row> <label> <field>: the median of the field (3 seconds,
# 5 peak KiB) over its runs; the largest with "max" as a fifth argument.
figure() {
  local values
  values=$(awk -F'|' -v r="$2" -v l="$3" -v f="$4" '$1 == r && $2 == l && $f != "" {print $f}' "$results/$1" 2>/dev/null)
  [ -n "$values" ] || return 0
  if [ "${5:-}" = max ]; then sort -n <<<"$values" | tail -1; else median <<<"$values"; fi
}
peak_all=0
# row <title> <file> <row> <ours> <peer> <goal> [today]: one line of the
# table; with "today", the goal is not to be slower than the issue's figure.
row() {
  local ours theirs kib
  ours=$(figure "$2" "$3" "$4" 3)
  theirs=$(figure "$2" "$3" "$5" 3)
  kib=$(figure "$2" "$3" "$4" 5 max)
  [ -z "$kib" ] || peak_all=$((kib > peak_all ? kib : peak_all))
  awk -v t="$1" -v a="$ours" -v b="$theirs" -v g="$6" -v today="${7:-}" -v k="$kib" 'BEGIN {
    if (a == "" || b == "") { printf "| %s | - | - | - | %s | left out |\n", t, (today ? ">= " g "x (today)" : ">= " g "x"); exit }
    r = (a > 0 ? b / a : 0)
    printf "| %s | %.2f | %.2f | %.2fx | %s | %s | %s |\n", t, a, b, r, (today ? ">= " g "x (today)" : ">= " g "x"),
      (r >= g ? "yes" : "no"), (k == "" ? "-" : sprintf("%.1f", k / 1024)) }'
}

minutes=$(awk -v s=$(($(date +%s) - started)) 'BEGIN {printf "%.1f", s / 60}')
section "Table"
echo "$(nproc) cores, load average $load_start at the start and $(cut -d' ' -f1-3 /proc/loadavg) at the end; ours and the peers pinned to cores $CPUS; medians of $rounds alternating rounds; $minutes minutes; program $program (tree at $(git -C "$root" rev-parse --short HEAD 2>/dev/null))"
echo
echo "| row | ours s | peer s | ratio | goal | met? | ours MiB |"
echo "|---|---|---|---|---|---|---|"
for volume in "${small[@]}"; do
  IFS=: read -r mib files <<<"$volume"
  row "cold capture, ext4 written through a mount, $files files, $mib MiB / partclone.extfs -c" small \
    "ext4 mount $files files $mib MiB" "tovra capture" "partclone.extfs -c" 2
done
row "disk copy on the disk, FAT32 + NTFS + ext4 / sfdisk + partclone -b" disk disk "tovra -clone,mode=copy" "sfdisk + partclone -b" 1
row "disk copy on the disk / dd of the used bytes" disk disk "tovra -clone,mode=copy" "dd, direct I/O, the used bytes" 0.54 today
row "disk capture on the disk / dd of the used bytes" disk disk "tovra disk capture" "dd, direct I/O, the used bytes" 0.8
row "disk check on the disk / dd reading the used bytes" disk disk "tovra disk check" "dd, direct I/O, reading the used bytes" 0.8
row "multicast, 2 clients, 3 % loss, -BSL=100 / udpcast" multicast multicast tovra udpcast 0.33
row "tmpfs FAT32 capture / partclone.fat32 -c" tmpfs fat32 "tovra capture, uncompressed" "partclone.fat32 -c" 2
row "tmpfs FAT32 check / partclone.chkimg" tmpfs fat32 "tovra check" partclone.chkimg 4
row "tmpfs FAT32 restore / partclone.fat32 -r" tmpfs fat32 "tovra restore" "partclone.fat32 -r" 2.5
row "tmpfs FAT32 capture -z1 / partclone.fat32 -c piped to zstd -1 -T2" tmpfs fat32 "tovra capture, -z1" "partclone.fat32 -c piped to zstd -1 -T2" 0.81 today
echo
awk -v k="$peak_all" 'BEGIN { printf "Our peak memory: %.1f MiB (goal <= 128 MiB: %s)\n", k / 1024, (k <= 128 * 1024 ? "met" : "not met") }'
[ ! -s "$results/left-out" ] || sed 's/^/Left out: /; s/$/ missing/' "$results/left-out"
exit $status
