#!/usr/bin/env bash
# Every imaging path beside its peer tools, in one run (not run by CI):
#   1. FAT32, NTFS, ext4 and XFS partitions filled about half with mixed
#      data: capture (uncompressed and -z1), check and restore beside
#      partclone.<fs> (-c, -r, partclone.chkimg), ntfsclone and partclone
#      piped to pigz -1 (tools/bench/imaging-side-by-side.sh), first with
#      input and output on tmpfs (the CPU's share), then on the disk (caches
#      dropped) beside dd with direct I/O of the same bytes;
#   2. a capture over the peer link on loopback beside partclone piped over
#      loopback TCP (bench/PeerLink/peer-capture-side-by-side.sh);
#   3. a multicast restore to three receivers beside udp-sender and three
#      udp-receivers (bench/PeerLink/multicast-peers-side-by-side.sh);
#   4. a FAT32 and an ext4 partition's disk copy on tmpfs beside
#      partclone -b, pinned to two cores
#      (tools/bench/partition-copy-side-by-side.sh).
# Used-bytes MB/s, wall seconds and peak memory (/usr/bin/time -v) of each.
#   tools/bench/every-path-side-by-side.sh [program] [MiB, default 1024] [disk folder, default /var/tmp]
# Installs partclone, pigz, udpcast, socat and netcat-openbsd when missing
# (apt-get; root or sudo). The network parts need root and network
# namespaces; without them they say so and are left out.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
program=$(realpath "${1:-$root/build/run/src/tovra/src/app/tovra}")
mib=${2:-1024}
disk=${3:-/var/tmp}
[ -x "$program" ] || { echo "build $program first (tools/run -ver)" >&2; exit 1; }
need=()
for pair in partclone.fat32:partclone pigz:pigz udp-sender:udpcast socat:socat nc:netcat-openbsd ntfsclone:ntfs-3g; do
  command -v "${pair%%:*}" >/dev/null || need+=("${pair#*:}")
done
if [ ${#need[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${need[@]}"
fi
shm=/dev/shm
[ "$(stat -f -c %T "$shm" 2>/dev/null)" = tmpfs ] || shm=$(mktemp -d)
status=0
section() { printf '\n=== %s\n' "$*"; }

echo "$(nproc) cores; load average $(cut -d' ' -f1-3 /proc/loadavg); $(awk '/MemTotal/ {printf "%.0f GiB", $2 / 1048576}' /proc/meminfo) of memory"
section "Partitions on tmpfs ($shm): the CPU's share"
TMPDIR=$shm "$root/tools/bench/imaging-side-by-side.sh" "$program" "$mib" || status=1

section "Partitions on the disk ($disk, caches dropped) beside dd with direct I/O"
TMPDIR=$disk TOVRA_BENCH_DD=1 "$root/tools/bench/imaging-side-by-side.sh" "$program" "$mib" || status=1

section "Capture over the peer link on loopback"
if [ "$(id -u)" -ne 0 ] || ! unshare -n true 2>/dev/null; then
  echo "left out: no root or no network namespace here"
else
  TMPDIR=$shm "$root/bench/PeerLink/peer-capture-side-by-side.sh" "$program" "$mib" || status=1
fi

section "Multicast restore to three receivers"
if ! unshare -rn true 2>/dev/null; then
  echo "left out: no network namespace here"
else
  TMPDIR=$shm "$root/bench/PeerLink/multicast-peers-side-by-side.sh" "$program" "$mib" || status=1
fi
section "Disk copy of one partition on tmpfs beside partclone -b"
for kind in fat32 ext4; do
  "$root/tools/bench/partition-copy-side-by-side.sh" $kind "$mib" "$program" || status=1
done
echo
echo "load average $(cut -d' ' -f1-3 /proc/loadavg) at the end"
exit $status
