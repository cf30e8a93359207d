#!/usr/bin/env bash
# Capturing a FAT32 disk of about 1 GiB onto an NTFS partition (2:1:\, written
# by the program's own NTFS engine) and onto the host (C:\), beside copying
# that image onto an ntfs-3g FUSE mount, in one run. Prints MB/s of the
# image's bytes and wall seconds; checks the NTFS volume after with ntfsfix -n.
#   tools/bench/capture-onto-ntfs.sh [program, default build/run/src/tovra/src/app/tovra] [MiB, default 1024]
# Needs mkfs.fat, mtools, the ntfs-3g tools (mkntfs, ntfsfix, ntfs-3g) and /dev/fuse.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
program=$(realpath "${1:-$root/build/run/src/tovra/src/app/tovra}")
mib=${2:-1024}
[ -x "$program" ] || { echo "build $program first (tools/run -ver)" >&2; exit 1; }
for tool in ntfsfix ntfs-3g fusermount mountpoint; do
  command -v "$tool" >/dev/null || { echo "$tool is needed" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'mountpoint -q "$work/mnt" && fusermount -u "$work/mnt"; rm -rf "$work"' EXIT
cd "$work"
# shellcheck source=tools/bench/ntfs-bench-common.sh
. "$root/tools/bench/ntfs-bench-common.sh"

make_source_disk
# Room for the image and the volume's own files.
host=$((mib + 256))
make_ntfs_disk host.disk "$host"
truncate -s $((host << 20)) fuse.part
mkntfs -q -F -Q fuse.part >/dev/null 2>&1
mkdir mnt
printf 'volume C: dir=.\ndisk 0 source.disk\ndisk 1 host.disk\n' >machine.txt
tovra=(env TOVRA_MACHINE="$work/machine.txt" "$program" -batch)

# The size is known once the host capture is done: it goes first, timed by hand.
start=$(date +%s.%N)
"${tovra[@]}" "-clone,mode=create,src=1,dst=C:\\disk.tov" >run.log 2>&1 || { tail -3 run.log; exit 1; }
end=$(date +%s.%N)
bytes=$(stat -c %s disk.tov)
echo "$(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg); an image of $bytes bytes"
awk -v b="$bytes" -v s="$start" -v e="$end" \
  'BEGIN { t = e - s; printf "%-40s %9.1f MB/s %8.2f s\n", "tovra capture, C:\\disk.tov (host)", b / 1e6 / t, t }'
measure "tovra capture, 2:1:\\disk.tov (NTFS)" "${tovra[@]}" "-clone,mode=create,src=1,dst=2:1:\\disk.tov"
# ntfs-3g in the foreground of a job, so that its end (everything written) is waited for.
copy_onto_fuse() {
  ntfs-3g -o no_detach fuse.part mnt &
  local p=$!
  for _ in $(seq 100); do mountpoint -q mnt && break; sleep 0.05; done
  cp disk.tov mnt/disk.tov
  fusermount -u mnt
  wait "$p"
}
measure "cp onto an ntfs-3g mount" copy_onto_fuse

dd if=host.disk of=host.part bs=1M skip=1 count="$host" status=none
ntfsfix -n host.part >run.log 2>&1 || echo "ntfsfix -n FAILED on the NTFS partition: $(tail -1 run.log)"
