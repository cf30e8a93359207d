#!/usr/bin/env bash
# Image compression beside gzip -1 and pigz -1 over the same 1 GiB of mixed
# data (binary, text, random), in one run. The data goes into a temporary
# folder and is deleted at the end.
#   tools/bench/image-compression.sh [build folder, default build/release] [MiB, default 1024]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build/release}
mib=${2:-1024}
bench=$build/bench/ImageCodecBench
for tool in gzip pigz; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (tools/install-deps)" >&2; exit 1; }
done
[ -x "$bench" ] || { echo "build $bench first (cmake -DCMAKE_BUILD_TYPE=Release)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
data=$work/mixed.bin

# Chunks of 16 MiB in turn: program binaries, source text, random bytes.
binaries=$work/binary.src
text=$work/text.src
find /usr/lib /usr/bin -type f -size +100k 2>/dev/null | head -200 | xargs cat 2>/dev/null | head -c $((64 << 20)) > "$binaries" || true
find "$root/src" /usr/share/doc /usr/include -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.txt' -o -name 'copyright' \) 2>/dev/null \
  | xargs cat 2>/dev/null | head -c $((64 << 20)) > "$text" || true
: > "$data"
chunk=0
while [ "$(stat -c %s "$data")" -lt $((mib << 20)) ]; do
  offset=$(( (chunk / 3 * 16) % 48 ))
  case $((chunk % 3)) in
    0) tail -c +$((offset * 1048576 + 1)) "$binaries" | head -c $((16 << 20)) >> "$data" || true ;;
    1) tail -c +$((offset * 1048576 + 1)) "$text" | head -c $((16 << 20)) >> "$data" || true ;;
    2) head -c $((16 << 20)) /dev/urandom >> "$data" ;;
  esac
  chunk=$((chunk + 1))
done
truncate -s $((mib << 20)) "$data"
rm -f "$binaries" "$text"
bytes=$(stat -c %s "$data")
cat "$data" > /dev/null # into the page cache for every contender alike

rate() { # command...
  local start end
  start=$(date +%s.%N)
  "$@" < "$data" > /dev/null
  end=$(date +%s.%N)
  awk -v b="$bytes" -v s="$start" -v e="$end" 'BEGIN { printf "%.1f", b / 1e6 / (e - s) }'
}

echo "data: $bytes bytes of mixed data, $(nproc) cores"
TOVRA_BENCH_DATA=$data "$bench" --benchmark_counters_tabular=true
printf '%-34s %10s MB/s\n' "gzip -1" "$(rate gzip -1 -c)"
printf '%-34s %10s MB/s\n' "pigz -1" "$(rate pigz -1 -c)"
