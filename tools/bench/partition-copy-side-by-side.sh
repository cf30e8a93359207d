#!/usr/bin/env bash
# Disk copy of one partition filled about half with mixed data, beside
# partclone -b, on tmpfs (the CPU's share), each run pinned to the same
# cores. The disk holds a 1 MiB gap and the partition; our program copies
# it with -clone,mode=copy, partclone.<fs> -b -f 0 the partition file to a
# blank one. Prints used-bytes MB/s of each run; several programs (a build
# before and after a change) run in turn on the same disk.
#   tools/bench/partition-copy-side-by-side.sh fat32|ext4|ntfs [MiB, default 1024] program...
# CPUS (default 2,3): the cores for taskset; RUNS (default 3).
# Installs partclone when missing (apt-get; root or sudo). The NTFS volume is
# filled through an ntfs-3g mount (FUSE).
set -euo pipefail
kind=$1
mib=${2:-1024}
shift 2 || true
root=$(cd "$(dirname "$0")/../.." && pwd)
[ $# -gt 0 ] || set -- "$root/build/run/src/tovra/src/app/tovra"
programs=()
labels=()
for p in "$@"; do
  [ -x "$p" ] || { echo "build $p first (tools/run -ver)" >&2; exit 1; }
  programs+=("$(realpath "$p")")
  labels+=("$p")
done
cpus=${CPUS:-2,3}
case $kind in
  fat32) peer=partclone.fat32 type=c ;;
  ext4) peer=partclone.extfs type=83 ;;
  ntfs) peer=partclone.ntfs type=7 ;;
  *) echo "fat32, ext4 or ntfs" >&2; exit 1 ;;
esac
if ! command -v "$peer" >/dev/null; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends partclone
fi
shm=/dev/shm
[ "$(stat -f -c %T "$shm" 2>/dev/null)" = tmpfs ] || { echo "no tmpfs at $shm" >&2; exit 1; }
work=$(mktemp -d -p "$shm")
trap 'cd /; mountpoint -q "$work/mnt" && fusermount -u "$work/mnt"; rm -rf "$work"' EXIT
cd "$work"

# Half the partition: files of 8 MiB (libraries, random bytes, text in turn)
# and small files from /usr/include, four for each MiB of the partition.
mkdir -p data/include
i=0
kinds=(lib rnd txt)
while [ $((i * 8)) -lt $((mib * 9 / 20)) ]; do
  case ${kinds[i % 3]} in
    lib) find /usr/lib -type f -size +200k 2>/dev/null | head -100 | xargs cat 2>/dev/null | tail -c +$((i * 65536 + 1)) | head -c $((8 << 20)) >"data/f$i.so" || true ;;
    rnd) head -c $((8 << 20)) /dev/urandom >"data/f$i.bin" ;;
    txt) find /usr/share/doc /usr/include -type f 2>/dev/null | xargs cat 2>/dev/null | head -c $((8 << 20)) >"data/f$i.txt" || true ;;
  esac
  i=$((i + 1))
done
(cd /usr/include && find . -type f -size -64k 2>/dev/null | head -n $((mib * 4)) | tar cf - -T - 2>/dev/null) |
  tar xf - -C data/include || true
truncate -s $((mib << 20)) p.part
case $kind in
  fat32)
    mkfs.fat -F 32 -h 2048 p.part >/dev/null
    mcopy -s -D o -i p.part data/* ::/
    used=$(fsck.fat -n -v p.part 2>/dev/null | awk '/bytes per cluster/ {c = $1} /clusters$/ {split($(NF-1), u, "/"); n = u[1]} END {print n * c}')
    ;;
  ext4)
    mkfs.ext4 -q -F -d data p.part
    used=$(dumpe2fs -h p.part 2>/dev/null | awk -F: '/^Block count/ {t = $2} /^Free blocks/ {f = $2} /^Block size/ {b = $2} END {print (t - f) * b}')
    ;;
  ntfs)
    mkntfs -q -F -Q -p 2048 -H 255 -S 63 p.part >/dev/null 2>&1
    mkdir mnt
    ntfs-3g -o big_writes p.part mnt || { echo "no ntfs-3g mount here (FUSE)" >&2; exit 1; }
    cp -r data/. mnt/
    fusermount -u mnt
    used=$(ntfsinfo -m -f p.part 2>/dev/null | awk '/Cluster Size:/ {c = $3} /Volume Size in Clusters:/ {t = $5} /Free Clusters:/ {f = $3} END {print (t - f) * c}')
    ;;
esac
rm -rf data
truncate -s $(((mib + 2) << 20)) source.disk
printf 'label: dos\nstart=2048, size=%d, type=%s\n' $((mib * 2048)) "$type" | sfdisk -q source.disk
dd if=p.part of=source.disk bs=1M seek=1 conv=notrunc status=none
printf 'volume C: dir=.\ndisk 0 source.disk\ndisk 1 copy.disk\n' >machine.txt

# seconds <command...>: wall seconds of the command pinned to the cores.
seconds() {
  /usr/bin/time -f %e -o time.txt taskset -c "$cpus" "$@" >run.log 2>&1 ||
    { echo "FAILED: $(grep -v '^$' run.log | tail -1)" >&2; return 1; }
  cat time.txt
}
rate() { awk -v s="$1" -v u="$used" 'BEGIN { printf "%6.2f s %5.0f MB/s", s, u / 1e6 / s }'; }

echo "$(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg); pinned to cores $cpus; $kind of $mib MiB on tmpfs, $((used / 1000000)) MB in use"
status=0
for run in $(seq "${RUNS:-3}"); do
  for k in "${!programs[@]}"; do
    rm -f copy.disk && truncate -s $(((mib + 2) << 20)) copy.disk
    if s=$(seconds env TOVRA_MACHINE="$work/machine.txt" "${programs[k]}" -batch -clone,mode=copy,src=1,dst=2); then
      printf '%-40s %s\n' "$run: ${labels[k]}" "$(rate "$s")"
    else
      status=1
    fi
  done
  rm -f pc.part && truncate -s $((mib << 20)) pc.part
  if s=$(seconds "$peer" -q -b -f 0 -s p.part -O pc.part); then
    printf '%-40s %s\n' "$run: $peer -b" "$(rate "$s")"
  else
    status=1
  fi
done
exit $status
