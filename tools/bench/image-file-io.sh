#!/usr/bin/env bash
# Uncompressed image-file write and read rates of a 1 GiB image through the
# image-file devices, beside dd bs=1M over the same size in the same folder,
# in one run. The files go into a temporary folder and are deleted.
#   tools/bench/image-file-io.sh [build folder, default build/release] [MiB, default 1024]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build/release}
mib=${2:-1024}
bench=$build/bench/ImageFileBench
[ -x "$bench" ] || { echo "build $bench first (cmake -DCMAKE_BUILD_TYPE=Release)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "== dd bs=1M, $mib MiB =="
dd if=/dev/zero of="$work/dd.img" bs=1M count="$mib" 2>&1 | tail -1 | sed 's/^/write: /'
dd if="$work/dd.img" of=/dev/null bs=1M 2>&1 | tail -1 | sed 's/^/read:  /'
rm -f "$work/dd.img"

echo "== image-file devices (0: aligned 1 MiB buffer, 1: double buffer), $mib MiB =="
TOVRA_BENCH_MIB=$mib TOVRA_BENCH_DIR=$work "$bench" --benchmark_filter='BM_ImageFile(Write|Read)/'
