#!/usr/bin/env bash
# Checking one image of about 1 GiB held on an NTFS partition (1:1:\, read by
# the program's own NTFS engine) and on the host (C:\), beside ntfscat of the
# same file, in one run. Prints MB/s of the image's bytes and wall seconds.
#   tools/bench/image-on-ntfs.sh [program, default build/run/src/tovra/src/app/tovra] [MiB, default 1024]
# Needs mkfs.fat, mtools and the ntfs-3g tools (mkntfs, ntfscp, ntfscat).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
program=$(realpath "${1:-$root/build/run/src/tovra/src/app/tovra}")
mib=${2:-1024}
[ -x "$program" ] || { echo "build $program first (tools/run -ver)" >&2; exit 1; }
for tool in ntfscp ntfscat; do
  command -v "$tool" >/dev/null || { echo "$tool is needed" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
# shellcheck source=tools/bench/ntfs-bench-common.sh
. "$root/tools/bench/ntfs-bench-common.sh"

make_source_disk
printf 'volume C: dir=.\ndisk 0 source.disk\n' >machine.txt
env TOVRA_MACHINE="$work/machine.txt" "$program" -batch "-clone,mode=create,src=1,dst=C:\\disk.tov" >run.log 2>&1 ||
  { tail -3 run.log; exit 1; }
bytes=$(stat -c %s disk.tov)

# The host of the image: one NTFS partition with the image in a folder.
part=$(((bytes >> 20) + 128))
truncate -s $((part << 20)) host.part
mkntfs -q -F -Q host.part >/dev/null 2>&1
ntfscp -q host.part disk.tov /disk.tov
truncate -s $(((part + 2) << 20)) host.disk
printf 'label: dos\nstart=2048, size=%d, type=7\n' $((part * 2048)) | sfdisk -q host.disk
dd if=host.part of=host.disk bs=1M seek=1 conv=notrunc status=none
printf 'volume C: dir=.\ndisk 0 host.disk\n' >machine.txt

echo "$(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg); an image of $bytes bytes"
tovra=(env TOVRA_MACHINE="$work/machine.txt" "$program" -batch)
measure "tovra check, 1:1:\\disk.tov (NTFS)" "${tovra[@]}" "-chkimg,1:1:\\disk.tov"
measure "tovra check, C:\\disk.tov (host)" "${tovra[@]}" "-chkimg,C:\\disk.tov"
measure "ntfscat of the image" bash -c "ntfscat host.part /disk.tov >/dev/null"
