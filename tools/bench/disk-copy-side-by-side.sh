#!/usr/bin/env bash
# Disk copy beside partclone, in one run, over the same MBR disk of a FAT32
# and an NTFS partition filled about half with mixed data (libraries, random
# bytes, text, a tree of small files; FAT names that differ only in letter
# case are renamed). On the NTFS the files are written by four writers at
# once through an ntfs-3g mount where FUSE works, so that their runs
# interleave as on a volume in use (else one by one with ntfscp). Our
# program copies the disk with -clone,mode=copy; partclone's side is sfdisk
# copying the table, then partclone.fat32 and partclone.ntfs -b copying each
# partition device to device. Prints wall seconds, the bytes read from the
# source and their ratio to the bytes in use, for each.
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

truncate -s $((mib << 20)) fat32.part ntfs.part
mkfs.fat -F 32 -h 2048 fat32.part >/dev/null
mcopy -s -D a -i fat32.part data/* ::/
mkntfs -q -F -Q -p $((2048 + mib * 2048)) -H 255 -S 63 ntfs.part >/dev/null 2>&1
mkdir mnt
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

# The disk: 1 MiB gap, the FAT32, the NTFS; blank destinations of its size.
truncate -s $(((2 * mib + 2) << 20)) source.disk
printf 'label: dos\nstart=2048, size=%d, type=c\nstart=%d, size=%d, type=7\n' \
  $((mib * 2048)) $((2048 + mib * 2048)) $((mib * 2048)) | sfdisk -q source.disk
dd if=fat32.part of=source.disk bs=1M seek=1 conv=notrunc status=none
dd if=ntfs.part of=source.disk bs=1M seek=$((1 + mib)) conv=notrunc status=none

used=$(
  fat=$(fsck.fat -n -v fat32.part 2>/dev/null | awk '/bytes per cluster/ {c = $1} /clusters$/ {split($(NF-1), u, "/"); n = u[1]} END {print n * c}')
  ntfs=$(ntfsinfo -m -f ntfs.part 2>/dev/null | awk '/Cluster Size:/ {c = $3} /Volume Size in Clusters:/ {t = $5} /Free Clusters:/ {f = $3} END {print (t - f) * c}')
  echo $((fat + ntfs))
)
rm -rf data fat32.part ntfs.part

# partclone's devices: the partitions of both disks as loop devices where
# they can be had, else the partitions read from and written into the disk
# files at their offsets.
blank() { rm -f "$1"; truncate -s $(((2 * mib + 2) << 20)) "$1"; }
blank copy.disk
blank pc.disk
sfdisk -d source.disk | sfdisk -q pc.disk
window() { # disk first-MiB
  $sudo losetup --find --show -o $(($2 << 20)) --sizelimit $((mib << 20)) "$1" 2>/dev/null
}
if s1=$(window source.disk 1) && loops+=("$s1") && s2=$(window source.disk $((1 + mib))) && loops+=("$s2") &&
  d1=$(window pc.disk 1) && loops+=("$d1") && d2=$(window pc.disk $((1 + mib))) && loops+=("$d2"); then
  devices="loop devices"
  pc_fat=(partclone.fat32 -q -b -s "$s1" -O "$d1")
  pc_ntfs=(partclone.ntfs -q -b -s "$s2" -O "$d2")
  sources="source.disk $s1 $s2"
else
  devices="partition files (no loop device here)"
  dd if=source.disk of=s1.part bs=1M skip=1 count="$mib" status=none
  dd if=source.disk of=s2.part bs=1M skip=$((1 + mib)) count="$mib" status=none
  pc_fat=(partclone.fat32 -q -b -s s1.part -O pc.disk --offset=$((1 << 20)))
  pc_ntfs=(partclone.ntfs -q -b -s s2.part -O pc.disk --offset=$(((1 + mib) << 20)))
  sources="source.disk s1.part s2.part"
fi
printf 'volume C: dir=.\ndisk 0 source.disk\ndisk 1 copy.disk\n' >machine.txt
tovra=(env TOVRA_MACHINE="$work/machine.txt" "$program" -batch -clone,mode=copy,src=1,dst=2)
{
  echo 'set -e'
  echo 'sfdisk -d source.disk | sfdisk -q pc.disk'
  printf '%q ' "${pc_fat[@]}"
  echo
  printf '%q ' "${pc_ntfs[@]}"
  echo
} >partclone.sh
partclone=(bash partclone.sh)

# cold: what is read comes from the disk, not from the page cache.
cold() {
  sync
  local f
  for f in $sources; do dd if="$f" iflag=nocache count=0 status=none; done
}

# seconds <written file> <command...>: wall seconds, what it wrote flushed
# (sync) inside the timing, as partclone flushes its own output.
seconds() {
  local written=$1
  shift
  cold
  WRITTEN=$written /usr/bin/time -f %e -o time.txt bash -c '"$@" && sync "$WRITTEN"' - "$@" >run.log 2>&1 ||
    { echo "FAILED: $(grep -v '^$' run.log | tail -1)" >&2; return 1; }
  cat time.txt
}

# bytes <command...>: bytes the command and its children read from the
# source (read, pread64, readv, preadv, preadv2 on it), counted by strace,
# one file a thread so that no call is split.
bytes() {
  cold
  rm -rf strace.d && mkdir strace.d
  strace -ff -y -qq -e trace=read,pread64,readv,preadv,preadv2 -e signal=none -o strace.d/t "$@" >run.log 2>&1 ||
    { echo "FAILED: $(grep -v '^$' run.log | tail -1)" >&2; return 1; }
  local pattern
  pattern=$(for f in $sources; do realpath "$f"; done | paste -sd'|')
  cat strace.d/t.* | awk -v p="^[a-z0-9]+\\\\([0-9]+<($pattern)>" '
    $0 ~ p && match($0, / = [0-9]+$/) { sum += substr($0, RSTART + 3) } END { printf "%.0f\n", sum }'
}

load=$(cut -d' ' -f1-3 /proc/loadavg)
echo "$(nproc) cores, load average $load at the start; partitions of $mib MiB, $used bytes in use"
echo "NTFS files written $writers; partclone on $devices"
printf '%-34s %9s %12s %8s\n' "" "wall s" "MB read" "/ used"
failed=0
report() { # label seconds bytes
  awk -v l="$1" -v s="$2" -v b="$3" -v u="$used" 'BEGIN { printf "%-34s %9.2f %12.1f %7.2fx\n", l, s, b / 1e6, b / u }'
}
if t_secs=$(blank copy.disk && seconds copy.disk "${tovra[@]}") && t_bytes=$(blank copy.disk && bytes "${tovra[@]}"); then
  report "tovra -clone,mode=copy" "$t_secs" "$t_bytes"
else
  failed=1
fi
if p_secs=$(seconds pc.disk "${partclone[@]}") && p_bytes=$(bytes "${partclone[@]}"); then
  report "sfdisk + partclone -b" "$p_secs" "$p_bytes"
else
  failed=1
fi
if [ $failed -eq 0 ]; then
  awk -v a="$t_secs" -v b="$p_secs" -v c="$t_bytes" -v d="$p_bytes" \
    'BEGIN { printf "  tovra / partclone: %.2fx the time, %.2fx the bytes read\n", (b > 0 ? a / b : 0), (d > 0 ? c / d : 0) }'
fi
exit $failed
