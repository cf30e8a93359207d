#!/usr/bin/env bash
# Peak memory (/usr/bin/time -v, maximum resident set size) of every
# operation of our program over FAT32, NTFS, ext4 and XFS volumes of each
# size, filled about 60 % with mixed files (tools/bench/fill-files.py: a
# fifth of the bytes in files of 1-16 KiB, the rest in files up to 64 MiB;
# half random bytes, half text). Per kind and size: capture uncompressed,
# -z1 and with a password (and -z6 with Z6=1: it runs at a few MB/s),
# check, restore onto a blank partition, disk copy onto a blank disk,
# partition copy onto a blank partition.
# Prints one row per operation, one column per kind and size, in MiB, a
# "!" beside a peak above the limit (LIMIT_MIB, default 128); exits 1 when
# any is above it or failed.
#   tools/bench/memory-every-path.sh [program, default build/rel/src/tovra/src/app/tovra] [GiB..., default 2 8]
# KINDS (default "fat32 ntfs ext4 xfs") picks the kinds; ONLY (an
# extended regular expression) runs only the operations whose name
# matches it, such as ONLY='restore|copy'. TMPDIR (default /var/tmp) holds
# the work, about 4 times the used bytes of the largest size at once
# (sparse where it can); CPUS (a taskset list) pins each run.
# A kind whose tools are missing is left out with a message (nothing is
# installed).
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
program=$(realpath "${1:-$root/build/rel/src/tovra/src/app/tovra}")
shift $(($# < 1 ? $# : 1))
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(2 8)
read -r -a kinds <<<"${KINDS:-fat32 ntfs ext4 xfs}"
limit=${LIMIT_MIB:-128}
[ -x "$program" ] || { echo "build $program first" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time is missing (the time package)" >&2; exit 1; }
source "$root/tools/bench/volume-common.sh"

work=$(mktemp -d "${TMPDIR:-/var/tmp}/memory-every-path.XXXXXX")
cleanup() {
  mountpoint -q "$work/mnt" 2>/dev/null && { umount "$work/mnt" 2>/dev/null || fusermount -u "$work/mnt" 2>/dev/null; }
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work"
printf 'volume C: dir=.\ndisk 0 src.disk\ndisk 1 dst.disk\n' >machine.txt
tovra=(env TOVRA_MACHINE="$work/machine.txt" "$program" -batch)

ops=("capture" "capture -z1")
[ -z "${Z6:-}" ] || ops+=("capture -z6")
ops+=("capture, password" "check" "restore" "disk copy" "partition copy")
declare -A peak
columns=()
status=0

# one <column> <op> <command...>: its peak into the table.
one() {
  local column=$1 op=$2
  shift 2
  [[ -z "${ONLY:-}" || $op =~ ${ONLY} ]] || return 0
  if run_measured "$@"; then
    peak[$column|$op]=$(awk -v k="$run_kib" -v l="$limit" 'BEGIN { m = k / 1024; printf "%.1f%s", m, (m > l ? "!" : "") }')
    awk -v k="$run_kib" -v l="$limit" 'BEGIN { exit !(k / 1024 > l) }' && status=1
    printf '  %-20s %8.1f MiB %8.1f s\n' "$op" "$(awk -v k="$run_kib" 'BEGIN { print k / 1024 }')" "$run_secs"
  else
    peak[$column|$op]=FAILED
    status=1
    printf '  %-20s FAILED: %s\n' "$op" "$run_error"
  fi
}

echo "$(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg) at the start; $program; volumes about 60 % full in $work${CPUS:+; pinned to cores $CPUS}"
for gib in "${sizes[@]}"; do
  mib=$(awk -v g="$gib" 'BEGIN { printf "%d", g * 1024 }')
  bytes=$((mib * 1024 * 1024 * 58 / 100))
  free_mib=$(df -Pm . | awk 'NR == 2 {print $4}')
  if [ "$free_mib" -lt $((bytes * 4 / 1048576)) ]; then
    echo "$gib GiB left out: $free_mib MiB free in $work, $((bytes * 4 / 1048576)) needed"
    status=1
    continue
  fi
  rm -rf data
  files=$(fill_files data "$bytes")
  echo
  echo "$gib GiB volumes: $((bytes >> 20)) MiB in $files files"
  for kind in "${kinds[@]}"; do
    column="$kind $gib GiB"
    columns+=("$column")
    missing=$(missing_tools "$kind")
    if [ -n "$missing" ]; then
      echo "$column left out: missing $missing"
      for op in "${ops[@]}"; do peak[$column|$op]=missing; done
      continue
    fi
    type=$(partition_type "$kind")
    if ! make_partition "$kind" src.part "$mib" data "$files" >make.log 2>&1; then
      echo "$column: the volume could not be made: $(grep -v '^$' make.log | tail -1)"
      for op in "${ops[@]}"; do peak[$column|$op]=-; done
      status=1
      continue
    fi
    used=$(used_bytes "$kind" src.part)
    part_to_disk src.part src.disk "$mib" "$type"
    # Every disk of the description exists before each run.
    rm -f dst.disk && truncate -s $(((mib + 2) << 20)) dst.disk
    echo "$column: $((used >> 20)) MiB in use"
    one "$column" "capture" "${tovra[@]}" '-clone,mode=pcreate,src=1:1,dst=C:\vol.tov'
    one "$column" "check" "${tovra[@]}" '-chkimg,C:\vol.tov'
    table_disk dst.disk "$mib" "$type"
    one "$column" "restore" "${tovra[@]}" '-clone,mode=pload,src=C:\vol.tov:1,dst=2:1'
    rm -f vol.tov ./*.tvs
    table_disk dst.disk "$mib" "$type"
    one "$column" "partition copy" "${tovra[@]}" '-clone,mode=pcopy,src=1:1,dst=2:1'
    rm -f dst.disk && truncate -s $(((mib + 2) << 20)) dst.disk
    one "$column" "disk copy" "${tovra[@]}" '-clone,mode=copy,src=1,dst=2'
    rm -f dst.disk && truncate -s $(((mib + 2) << 20)) dst.disk
    for level in 1 ${Z6:+6}; do
      one "$column" "capture -z$level" "${tovra[@]}" "-z$level" '-clone,mode=pcreate,src=1:1,dst=C:\vol.tov'
      rm -f vol.tov ./*.tvs
    done
    one "$column" "capture, password" "${tovra[@]}" -z1 -pwd=secret '-clone,mode=pcreate,src=1:1,dst=C:\vol.tov'
    rm -f vol.tov ./*.tvs src.disk dst.disk
  done
  rm -rf data
done

echo
echo "Peak resident memory, MiB (\"!\": above $limit MiB)"
printf '%-20s' ""
for c in "${columns[@]}"; do printf ' %13s' "$c"; done
echo
for op in "${ops[@]}"; do
  printf '%-20s' "$op"
  for c in "${columns[@]}"; do printf ' %13s' "${peak[$c|$op]:--}"; done
  echo
done
exit $status
