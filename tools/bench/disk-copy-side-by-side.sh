#!/usr/bin/env bash
# Disk copy beside partclone, in one run, over the same MBR disk of a FAT32,
# an NTFS and an ext4 partition filled about half with mixed data
# (libraries, random bytes, text, a tree of small files; FAT names that
# differ only in letter case are renamed). On the NTFS the files are written
# by four writers at once through an ntfs-3g mount where FUSE works, so that
# their runs interleave as on a volume in use (else one by one with ntfscp);
# the ext4 is written through a loop mount as root (else made with mke2fs
# -d). Our program copies the disk with -clone,mode=copy; partclone's side
# is sfdisk copying the table, then partclone.fat32, partclone.ntfs and
# partclone.extfs -b -f 0 copying each partition device to device (-f 0:
# without it each waits for its next 2-second progress tick before it ends). With
# TOVRA_BENCH_DD=1 dd with direct I/O copies as many bytes as are in use,
# the disk's limit, and our capture of the disk (-clone,mode=create) and
# its check (-chkimg) are set beside dd copying and reading those bytes.
# Every input is read cold (page cache dropped) and every output counts
# once flushed; all run pinned to the same cores (CPUS, default 2,3),
# alternately, ROUNDS times (default 1). Prints the median wall seconds and
# peak memory of each and, unless TOVRA_BENCH_BYTES=0, the bytes read from
# the source (strace) and their ratio to the bytes in use.
# TOVRA_BENCH_RESULTS names a file that gets a line "disk|label|seconds|used
# bytes|peak KiB" for each run.
#   tools/bench/disk-copy-side-by-side.sh [program, default build/run/src/tovra/src/app/tovra] [MiB a partition, default 1024]
# Installs partclone, ntfs-3g and strace when missing (apt-get; root or sudo).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
program=$(realpath "${1:-$root/build/run/src/tovra/src/app/tovra}")
mib=${2:-1024}
[ -x "$program" ] || { echo "build $program first (tools/run -ver)" >&2; exit 1; }
need=()
command -v partclone.fat32 >/dev/null || need+=(partclone)
command -v ntfscp >/dev/null || need+=(ntfs-3g)
command -v strace >/dev/null || need+=(strace)
sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo
if [ ${#need[@]} -gt 0 ]; then
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${need[@]}"
fi

work=$(mktemp -d)
loops=()
cleanup() {
  mountpoint -q "$work/mnt" 2>/dev/null && umount "$work/mnt"
  local l
  for l in ${loops[@]+"${loops[@]}"}; do $sudo losetup -d "$l" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work"
# shellcheck source=volume-common.sh
source "$root/tools/bench/volume-common.sh"
export CPUS=${CPUS:-2,3}
rounds=${ROUNDS:-1}

# Half the partition: files of 8 MiB (libraries, random bytes, text in turn)
# and small files from /usr/include, four for each MiB of the partition.
fill() { # folder
  mkdir -p "$1/include"
  local i=0 kinds=(lib rnd txt)
  while [ $((i * 8)) -lt $((mib * 9 / 20)) ]; do
    case ${kinds[i % 3]} in
      lib) find /usr/lib -type f -size +200k 2>/dev/null | head -100 | xargs cat 2>/dev/null | tail -c +$((i * 65536 + 1)) | head -c $((8 << 20)) >"$1/f$i.so" || true ;;
      rnd) head -c $((8 << 20)) /dev/urandom >"$1/f$i.bin" ;;
      txt) find /usr/share/doc /usr/include -type f 2>/dev/null | xargs cat 2>/dev/null | head -c $((8 << 20)) >"$1/f$i.txt" || true ;;
    esac
    i=$((i + 1))
  done
  (cd /usr/include && find . -type f -size -64k 2>/dev/null | head -n $((mib * 4)) | tar cf - -T - 2>/dev/null) |
    tar xf - -C "$1/include" || true
}
fill data

ext4=ext4
[ "$(id -u)" -ne 0 ] || ext4=ext4-mount
make_partition "$ext4" ext4.part "$mib" data || { echo "the ext4 volume cannot be made" >&2; exit 1; }
truncate -s $((mib << 20)) fat32.part ntfs.part
mkfs.fat -F 32 -h 2048 fat32.part >/dev/null
mcopy -s -D a -i fat32.part data/* ::/
mkntfs -q -F -Q -p $((2048 + mib * 2048)) -H 255 -S 63 ntfs.part >/dev/null 2>&1
mkdir -p mnt
if ntfs-3g ntfs.part mnt 2>/dev/null; then
  writers="four writers at once through ntfs-3g"
  ls data | grep -v '^include$' >names
  for k in 0 1 2 3; do
    awk -v k=$k 'NR % 4 == k' names | while read -r f; do cp "data/$f" mnt/; done &
  done
  cp -r data/include mnt/ &
  wait
  umount mnt
else
  writers="one by one with ntfscp (no FUSE here)"
  for f in data/f*; do ntfscp -q ntfs.part "$f" "/$(basename "$f")"; done
fi

# The disk: 1 MiB gap, the FAT32, the NTFS, the ext4; blank destinations of its size.
size=$(((3 * mib + 2) << 20))
truncate -s "$size" source.disk
printf 'label: dos\nstart=2048, size=%d, type=c\nstart=%d, size=%d, type=7\nstart=%d, size=%d, type=83\n' \
  $((mib * 2048)) $((2048 + mib * 2048)) $((mib * 2048)) $((2048 + 2 * mib * 2048)) $((mib * 2048)) | sfdisk -q source.disk
kinds=(fat32 ntfs ext4)
used=0
for i in 0 1 2; do
  dd if="${kinds[i]}.part" of=source.disk bs=1M seek=$((1 + i * mib)) conv=notrunc status=none
  used=$((used + $(used_bytes "${kinds[i]}" "${kinds[i]}.part")))
done
rm -rf data fat32.part ntfs.part ext4.part

# partclone's devices: the partitions of both disks as loop devices where
# they can be had, else the partitions read from and written into the disk
# files at their offsets.
blank() { rm -f "$1"; truncate -s "$size" "$1"; }
blank copy.disk
blank pc.disk
sfdisk -d source.disk | sfdisk -q pc.disk
window() { # disk first-MiB
  $sudo losetup --find --show -o $(($2 << 20)) --sizelimit $((mib << 20)) "$1" 2>/dev/null
}
peers=(partclone.fat32 partclone.ntfs partclone.extfs)
pc_runs=() sources="source.disk" devices="loop devices"
for i in 0 1 2; do
  if s=$(window source.disk $((1 + i * mib))) && loops+=("$s") && d=$(window pc.disk $((1 + i * mib))) && loops+=("$d"); then
    pc_runs+=("$(printf '%q ' "${peers[i]}" -q -f 0 -b -s "$s" -O "$d")")
  else
    devices="partition files (no loop device here)"
    dd if=source.disk of="s$i.part" bs=1M skip=$((1 + i * mib)) count="$mib" status=none
    s=s$i.part
    pc_runs+=("$(printf '%q ' "${peers[i]}" -q -f 0 -b -s "$s" -O pc.disk --offset=$(((1 + i * mib) << 20)))")
  fi
  sources+=" $s"
done
printf 'volume C: dir=.\ndisk 0 source.disk\ndisk 1 copy.disk\n' >machine.txt
tovra=(env TOVRA_MACHINE="$work/machine.txt" "$program" -batch)
copy=("${tovra[@]}" -clone,mode=copy,src=1,dst=2)
{
  echo 'set -e'
  echo 'sfdisk -d source.disk | sfdisk -q pc.disk'
  printf '%s\n' "${pc_runs[@]}"
} >partclone.sh
partclone=(bash partclone.sh)
# As many bytes as are in use, from the disk past the page cache in 4 MiB blocks.
dd_used=(dd if=source.disk bs=4M skip=1M count="$used" iflag=direct,skip_bytes,count_bytes status=none)

# seconds <label> <written file> <read files> <command...>: wall seconds,
# what it read dropped from the page cache first and what it wrote flushed
# (sync) inside the timing, as partclone flushes its own output; its peak
# memory in run_kib.
seconds() {
  local label=$1 written=$2 read=$3
  shift 3
  # shellcheck disable=SC2086
  drop_caches $read
  WRITTEN=$written run_measured bash -c '"$@" && { [ -z "$WRITTEN" ] || sync "$WRITTEN"; }' - "$@" ||
    { echo "FAILED: $run_error" >&2; return 1; }
  bench_result disk "$label" "$run_secs" "$used" "$run_kib"
  echo "$label|$run_secs|$run_kib" >>times.txt
}

# bytes <command...>: bytes the command and its children read from the
# source (read, pread64, readv, preadv, preadv2 on it), counted by strace,
# one file a thread so that no call is split.
bytes() {
  # shellcheck disable=SC2086
  drop_caches $sources
  rm -rf strace.d && mkdir strace.d
  strace -ff -y -qq -e trace=read,pread64,readv,preadv,preadv2 -e signal=none -o strace.d/t "$@" >run.log 2>&1 ||
    { echo "FAILED: $(grep -v '^$' run.log | tail -1)" >&2; return 1; }
  local pattern
  pattern=$(for f in $sources; do realpath "$f"; done | paste -sd'|')
  cat strace.d/t.* | awk -v p="^[a-z0-9]+\\\\([0-9]+<($pattern)>" '
    $0 ~ p && match($0, / = [0-9]+$/) { sum += substr($0, RSTART + 3) } END { printf "%.0f\n", sum }'
}

echo "$(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg) at the start; partitions of $mib MiB, $used bytes in use; pinned to cores $CPUS; medians of $rounds"
echo "NTFS files written $writers; ext4 by $ext4; partclone on $devices"
failed=0
: >times.txt
copy_label="tovra -clone,mode=copy"
pc_label="sfdisk + partclone -b"
dd_label="dd, direct I/O, the used bytes"
read_label="dd, direct I/O, reading the used bytes"
for ((r = 0; r < rounds; r++)); do
  blank copy.disk
  seconds "$copy_label" copy.disk "source.disk copy.disk" "${copy[@]}" || failed=1
  seconds "$pc_label" pc.disk "$sources pc.disk" "${partclone[@]}" || failed=1
  if [ "${TOVRA_BENCH_DD:-0}" = 1 ]; then
    rm -f dd.out
    seconds "$dd_label" dd.out source.disk "${dd_used[@]}" of=dd.out oflag=direct || failed=1
    rm -f dd.out disk.tov ./*.tvs
    seconds "tovra disk capture" disk.tov source.disk "${tovra[@]}" '-clone,mode=create,src=1,dst=C:\disk.tov' || failed=1
    seconds "tovra disk check" "" "disk.tov" "${tovra[@]}" '-chkimg,C:\disk.tov' || failed=1
    rm -f disk.tov ./*.tvs
    seconds "$read_label" "" source.disk "${dd_used[@]}" of=/dev/null || failed=1
  fi
done

printf '%-40s %9s %9s %12s %8s\n' "" "wall s" "MiB" "MB read" "/ used"
declare -A median_of
labels=("$copy_label" "$pc_label")
[ "${TOVRA_BENCH_DD:-0}" != 1 ] || labels+=("$dd_label" "tovra disk capture" "tovra disk check" "$read_label")
for label in "${labels[@]}"; do
  secs=$(awk -F'|' -v l="$label" '$1 == l {print $2}' times.txt | median)
  kib=$(awk -F'|' -v l="$label" '$1 == l {print $3}' times.txt | median)
  [ -n "$secs" ] || continue
  median_of[$label]=$secs
  read_bytes=""
  if [ "${TOVRA_BENCH_BYTES:-1}" != 0 ]; then
    case $label in
      "$copy_label") read_bytes=$(blank copy.disk && bytes "${copy[@]}") || failed=1 ;;
      "$pc_label") read_bytes=$(bytes "${partclone[@]}") || failed=1 ;;
    esac
  fi
  awk -v l="$label" -v s="$secs" -v k="$kib" -v b="$read_bytes" -v u="$used" 'BEGIN {
    printf "%-40s %9.2f %9.1f", l, s, k / 1024
    if (b != "") printf " %12.1f %7.2fx", b / 1e6, b / u
    printf "\n" }'
done
ratio() { # ours theirs
  local a=${median_of[$1]:-} b=${median_of[$2]:-}
  [ -z "$a" ] || [ -z "$b" ] || awk -v a="$a" -v b="$b" -v l="$1 / $2" 'BEGIN { printf "  %-70s %.2fx\n", l, (a > 0 ? b / a : 0) }'
}
echo "ratios of the rates (the other's seconds over ours):"
ratio "$copy_label" "$pc_label"
ratio "$copy_label" "$dd_label"
ratio "tovra disk capture" "$dd_label"
ratio "tovra disk check" "$read_label"
exit $failed
