#!/usr/bin/env bash
# Every imaging path beside its peer tools, in one run (not run by CI):
#   1. FAT32, NTFS, ext4 and XFS partitions filled about half with mixed
#      data: capture (uncompressed and -z1), check, restore and disk copy
#      beside partclone.<fs> -f 0 (-c, -r, partclone.chkimg, -b), ntfsclone
#      and partclone piped to pigz -1 and to zstd -1 -T2
#      (tools/bench/imaging-side-by-side.sh),
#      first with input and output on tmpfs (the CPU's share), then on the
#      disk (caches dropped) beside dd with direct I/O of the same bytes,
#      the restores there onto a sparse and onto a fully written target;
#      ours and the peers pinned to the same cores (CPUS, default 2,3) and
#      run at the same priority (NICE, none by default);
#   2. a capture over the peer link on loopback beside partclone piped over
#      loopback TCP (bench/PeerLink/peer-capture-side-by-side.sh);
#   3. a multicast restore to three receivers beside udp-sender and three
#      udp-receivers (bench/PeerLink/multicast-peers-side-by-side.sh);
# Used-bytes MB/s, wall seconds and peak memory (/usr/bin/time -v) of each,
# then one table of the used-bytes MB/s, ours / the peer's, with the ratios.
#   tools/bench/every-path-side-by-side.sh [program] [MiB, default 1024] [disk folder, default /var/tmp] [MiB on the disk, default the same]
# The disk pass needs about six times its MiB free in the disk folder; with
# less it says so and is left out.
# Installs partclone, pigz, zstd, udpcast, socat and netcat-openbsd when missing
# (apt-get; root or sudo). The network parts need root and network
# namespaces; without them they say so and are left out; TOVRA_BENCH_NETWORK=0
# leaves them out too.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
program=$(realpath "${1:-$root/build/run/src/tovra/src/app/tovra}")
mib=${2:-1024}
disk=${3:-/var/tmp}
disk_mib=${4:-$mib}
[ -x "$program" ] || { echo "build $program first (tools/run -ver)" >&2; exit 1; }
need=()
tools=(partclone.fat32:partclone pigz:pigz zstd:zstd ntfsclone:ntfs-3g)
[ "${TOVRA_BENCH_NETWORK:-1}" = 0 ] || tools+=(udp-sender:udpcast socat:socat nc:netcat-openbsd)
for pair in "${tools[@]}"; do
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
export CPUS=${CPUS:-2,3}
results=$(mktemp)
trap 'rm -f "$results" "$results".*' EXIT

echo "$(nproc) cores; load average $(cut -d' ' -f1-3 /proc/loadavg); $(awk '/MemTotal/ {printf "%.0f GiB", $2 / 1048576}' /proc/meminfo) of memory"
section "Partitions on tmpfs ($shm): the CPU's share"
TOVRA_BENCH_RESULTS=$results.tmpfs TMPDIR=$shm "$root/tools/bench/imaging-side-by-side.sh" "$program" "$mib" || status=1

section "Partitions of $disk_mib MiB on the disk ($disk, caches dropped) beside dd with direct I/O"
free_mib=$(df -Pm "$disk" | awk 'NR == 2 {print $4}')
if [ "$free_mib" -lt $((disk_mib * 6)) ]; then
  echo "left out: $free_mib MiB free in $disk, $((disk_mib * 6)) needed"
else
  TOVRA_BENCH_RESULTS=$results.disk TMPDIR=$disk TOVRA_BENCH_DD=1 "$root/tools/bench/imaging-side-by-side.sh" "$program" "$disk_mib" || status=1
fi

section "Capture over the peer link on loopback"
if [ "${TOVRA_BENCH_NETWORK:-1}" = 0 ]; then
  echo "left out: TOVRA_BENCH_NETWORK=0"
elif [ "$(id -u)" -ne 0 ] || ! unshare -n true 2>/dev/null; then
  echo "left out: no root or no network namespace here"
else
  TMPDIR=$shm "$root/bench/PeerLink/peer-capture-side-by-side.sh" "$program" "$mib" || status=1
fi

section "Multicast restore to three receivers"
if [ "${TOVRA_BENCH_NETWORK:-1}" = 0 ]; then
  echo "left out: TOVRA_BENCH_NETWORK=0"
elif ! unshare -rn true 2>/dev/null; then
  echo "left out: no network namespace here"
else
  TMPDIR=$shm "$root/bench/PeerLink/multicast-peers-side-by-side.sh" "$program" "$mib" || status=1
fi
section "Used-bytes MB/s, ours / the peer's (ratio), pinned to cores $CPUS"
# cell <medium> <kind> <ours> <theirs>: "ours / theirs (ratio x)" from the results.
cell() {
  awk -F'|' -v k="$2" -v a="$3" -v b="$4" '
    $1 == k && $2 == a { ours = $4 / 1e6 / $3 }
    $1 == k && $2 == b { theirs = $4 / 1e6 / $3 }
    END { if (ours && theirs) printf "%.0f / %.0f (%.2fx)", ours, theirs, ours / theirs; else printf "-" }' "$results.$1" 2>/dev/null
}
pc() { case $1 in fat32) echo partclone.fat32 ;; ntfs) echo partclone.ntfs ;; ext4) echo partclone.extfs ;; xfs) echo partclone.xfs ;; esac; }
row() { # title medium ours theirs-suffix
  local line="| $1 |" kind
  for kind in fat32 ntfs ext4 xfs; do
    case $4 in
      chkimg) line+=" $(cell "$2" $kind "$3" partclone.chkimg) |" ;;
      dd*) line+=" $(cell "$2" $kind "$3" "$4") |" ;;
      *) line+=" $(cell "$2" $kind "$3" "$(pc $kind) $4") |" ;;
    esac
  done
  echo "$line"
}
echo "| | FAT32 | NTFS | ext4 | XFS |"
echo "|---|---|---|---|---|"
row "tmpfs capture / partclone -c" tmpfs "tovra capture, uncompressed" -c
row "tmpfs capture -z1 / partclone -c piped to zstd -1 -T2" tmpfs "tovra capture, -z1" "-c piped to zstd -1 -T2"
row "tmpfs check / partclone.chkimg" tmpfs "tovra check" chkimg
row "tmpfs restore / partclone -r" tmpfs "tovra restore" -r
row "tmpfs disk copy / partclone -b" tmpfs "tovra disk copy" -b
row "disk restore, sparse target / partclone -r" disk "tovra restore, sparse target" "-r, sparse target"
row "disk restore, fully written target / partclone -r" disk "tovra restore" -r
row "disk capture / partclone -c" disk "tovra capture, uncompressed" -c
row "disk copy on the disk / partclone -b" disk "tovra disk copy" -b
row "disk copy / dd, direct I/O, the used bytes" disk "tovra disk copy" "dd, direct I/O, the used bytes"
row "disk capture / dd, direct I/O, the used bytes" disk "tovra capture, uncompressed" "dd, direct I/O, the used bytes"
row "disk restore / dd, direct I/O, the used bytes" disk "tovra restore" "dd, direct I/O, the used bytes"
row "disk check / dd, direct I/O, reading the used bytes" disk "tovra check" "dd, direct I/O, reading the used bytes"
peak=$(cat "$results".* 2>/dev/null | awk -F'|' '$2 ~ /^tovra/ && $5 > m { m = $5 } END { printf "%.1f", m / 1024 }')
echo "our peak memory: $peak MiB"
echo
echo "load average $(cut -d' ' -f1-3 /proc/loadavg) at the end"
exit $status
