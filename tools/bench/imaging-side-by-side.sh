#!/usr/bin/env bash
# Partition capture, restore and check beside partclone, ntfsclone and
# partclone piped to pigz -1 and to zstd -1 -T2, in one run, over the same FAT32, NTFS, ext4 and
# XFS partitions filled about half with mixed data (libraries, random bytes,
# text). Prints used-bytes MB/s, wall seconds and peak memory of each.
#   tools/bench/imaging-side-by-side.sh [program, default build/run/src/tovra/src/app/tovra] [MiB, default 1024]
# The files go in TMPDIR (tmpfs: the CPU's share; a disk: the disk's). With
# TOVRA_BENCH_DD=1 dd with direct I/O copies as many bytes as are in use
# (and reads them alone, for the check), the device's limit, and every
# operation is set beside it; there each restore runs twice, onto a sparse
# target (holes where the partition goes) and onto a fully written one.
# Every partition is also disk-copied beside partclone -b. CPUS (a taskset
# list) pins every command, ours and the peers', to the same cores, NICE
# (a nice value, below 0 needs root) runs them all at that priority;
# KINDS (default "fat32 ntfs ext4 xfs") picks the volumes;
# TOVRA_BENCH_RESULTS names a file that gets a line "kind|label|seconds|used
# bytes|peak KiB" for each measurement.
# Installs partclone, pigz, zstd and ntfs-3g when missing (apt-get; root or sudo).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
program=$(realpath "${1:-$root/build/run/src/tovra/src/app/tovra}")
mib=${2:-1024}
[ -x "$program" ] || { echo "build $program first (tools/run -ver)" >&2; exit 1; }
need=()
command -v partclone.fat32 >/dev/null || need+=(partclone)
command -v pigz >/dev/null || need+=(pigz)
command -v zstd >/dev/null || need+=(zstd)
command -v ntfsclone >/dev/null || need+=(ntfs-3g)
if [ ${#need[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${need[@]}"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# Half the partition in files of 8 MiB: libraries, random bytes, text in turn.
fill() { # folder
  mkdir -p "$1"
  local i=0 kinds=(lib rnd txt)
  while [ $((i * 8)) -lt $((mib / 2)) ]; do
    case ${kinds[i % 3]} in
      lib) find /usr/lib -type f -size +200k 2>/dev/null | head -100 | xargs cat 2>/dev/null | tail -c +$((i * 65536 + 1)) | head -c $((8 << 20)) >"$1/f$i.so" || true ;;
      rnd) head -c $((8 << 20)) /dev/urandom >"$1/f$i.bin" ;;
      txt) find /usr/share/doc /usr/include -type f 2>/dev/null | xargs cat 2>/dev/null | head -c $((8 << 20)) >"$1/f$i.txt" || true ;;
    esac
    i=$((i + 1))
  done
}
fill data

# The partition in a disk of its own (one MBR partition at 1 MiB) for our program.
sectors=$((mib * 2048))
make_disk() { # kind
  local kind=$1
  truncate -s $(((mib + 2) << 20)) "$kind.disk"
  local type=c
  [ "$kind" = ntfs ] && type=7
  [ "$kind" = ext4 ] && type=83
  [ "$kind" = xfs ] && type=83
  printf 'label: dos\nstart=2048, size=%d, type=%s\n' "$sectors" "$type" | sfdisk -q "$kind.disk"
  truncate -s $((mib << 20)) "$kind.part"
  if [ "$kind" = fat32 ]; then
    mkfs.fat -F 32 -h 2048 "$kind.part" >/dev/null
    mcopy -i "$kind.part" data/* ::/
  elif [ "$kind" = ext4 ]; then
    mke2fs -q -F -t ext4 -d data "$kind.part"
  elif [ "$kind" = xfs ]; then
    # The files go in through a prototype file: no mount needed.
    { echo /dev/null; echo 0 0; echo 'd--755 0 0'
      for f in data/*; do echo "$(basename "$f") ---644 0 0 $PWD/$f"; done
      echo '$'; } >xfs.proto
    mkfs.xfs -q -f -p xfs.proto "$kind.part"
  else
    mkntfs -q -F -Q -p 2048 -H 255 -S 63 "$kind.part" >/dev/null 2>&1
    for f in data/*; do ntfscp -q "$kind.part" "$f" "/$(basename "$f")"; done
  fi
  dd if="$kind.part" of="$kind.disk" bs=1M seek=1 conv=notrunc status=none
}

used_bytes() { # kind partition
  if [ "$1" = fat32 ]; then
    fsck.fat -n -v "$2" 2>/dev/null | awk '/bytes per cluster/ {c = $1} /clusters$/ {split($(NF-1), u, "/"); n = u[1]} END {print n * c}'
  elif [ "$1" = ext4 ]; then
    dumpe2fs -h "$2" 2>/dev/null | awk -F': *' '/^Block count/ {t = $2} /^Free blocks/ {f = $2} /^Block size/ {b = $2} END {print (t - f) * b}'
  elif [ "$1" = xfs ]; then
    xfs_db -r -c 'sb 0' -c 'p dblocks fdblocks blocksize' "$2" | awk -F' = ' '{v[$1] = $2} END {print (v["dblocks"] - v["fdblocks"]) * v["blocksize"]}'
  else
    ntfsinfo -m -f "$2" 2>/dev/null | awk '/Cluster Size:/ {c = $3} /Volume Size in Clusters:/ {t = $5} /Free Clusters:/ {f = $3} END {print (t - f) * c}'
  fi
}

# measure <label> <command...>: wall seconds and peak memory (/usr/bin/time -v);
# a failure is shown as such. What a command writes counts once it is on the
# disk: the file named by "written" is flushed (sync) inside the timing, as
# partclone and ntfsclone flush their own output. What a command reads comes
# from the disk, not from the page cache: the files named by "cold" are
# dropped from it first (our program reads partitions unbuffered, the peers
# through the page cache). A pipeline is measured as "bash -c" whose parts
# each write their own peak to mem.*; those are added up.
measure() {
  local label=$1
  shift
  sync
  local f
  for f in ${cold:-}; do
    dd if="$f" iflag=nocache count=0 status=none
  done
  rm -f mem.*
  if WRITTEN=${written:-} "${pin[@]}" /usr/bin/time -v -o time.txt bash -c '"$@" && { [ -z "$WRITTEN" ] || sync "$WRITTEN"; }' - "$@" >run.log 2>&1 &&
    { [ -z "${expect:-}" ] || grep -q "$expect" run.log; }; then
    local secs kib
    secs=$(awk -F': ' '/Elapsed \(wall clock\)/ {n = split($2, t, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + t[i]; print s}' time.txt)
    kib=$(awk -F': ' '/Maximum resident set size/ {print $2}' time.txt)
    if compgen -G 'mem.*' >/dev/null; then
      kib=$(cat mem.* | awk '/Maximum resident set size/ {split($0, f, ": "); k += f[2]} END {print k}')
    fi
    results[$label]=$secs
    [ -z "${TOVRA_BENCH_RESULTS:-}" ] || echo "$kind|$label|$secs|$used|$kib" >>"$TOVRA_BENCH_RESULTS"
    awk -v l="$label" -v b="$used" -v s="$secs" -v k="$kib" \
      'BEGIN { printf "%-44s %9.1f MB/s %8.2f s %8.1f MiB\n", l, (s > 0 ? b / 1e6 / s : 0), s, k / 1024 }'
  else
    printf '%-44s FAILED: %s\n' "$label" "$(grep -v '^$' run.log | tail -1)"
    failed=1
  fi
  expect=
  written=
  cold=
}

# part <n>: one side of a pipeline under /usr/bin/time -v, its peak into mem.<n>.
part() {
  local n=$1
  shift
  /usr/bin/time -v -o "mem.$n" "$@"
}
export -f part

# ratio <ours> <theirs> <target>: our rate over theirs (the inverse of the times).
ratio() {
  local a=${results[$1]:-} b=${results[$2]:-}
  if [ -n "$a" ] && [ -n "$b" ]; then
    awk -v a="$a" -v b="$b" -v l="$1 / $2" -v t="$3" 'BEGIN { printf "  %-60s %5.2fx (target %s)\n", l, (a > 0 ? b / a : 0), t }'
  fi
}

tovra=(env TOVRA_MACHINE="$work/machine.txt" "$program" -batch)
pin=()
[ -z "${CPUS:-}" ] || pin=(taskset -c "$CPUS")
# On a machine busy with other work both sides may run at a raised priority.
[ -z "${NICE:-}" ] || pin=(nice -n "$NICE" "${pin[@]}")
# Every disk of the description exists before the first run.
truncate -s $(((mib + 2) << 20)) fat32.disk ntfs.disk ext4.disk xfs.disk target.disk
printf 'volume C: dir=.\ndisk 0 fat32.disk\ndisk 1 ntfs.disk\ndisk 2 ext4.disk\ndisk 3 xfs.disk\ndisk 4 target.disk\n' >machine.txt

failed=0
declare -A results
load=$(cut -d' ' -f1-3 /proc/loadavg)
echo "$(nproc) cores, load average $load at the start; partitions of $mib MiB${CPUS:+; pinned to cores $CPUS}"
n=0
for kind in fat32 ntfs ext4 xfs; do
  n=$((n + 1))
  [[ " ${KINDS:-fat32 ntfs ext4 xfs} " == *" $kind "* ]] || continue
  make_disk "$kind"
  used=$(used_bytes "$kind" "$kind.part")
  cp "$kind.disk" target.disk
  echo
  echo "$kind: $used bytes in use"
  pc=partclone.fat32
  [ "$kind" = ntfs ] && pc=partclone.ntfs
  [ "$kind" = ext4 ] && pc=partclone.extfs
  [ "$kind" = xfs ] && pc=partclone.xfs
  results=()
  written=$kind.tov cold=$kind.disk
  measure "tovra capture, uncompressed" "${tovra[@]}" "-clone,mode=pcreate,src=$n:1,dst=C:\\$kind.tov"
  # -f 0: without it partclone waits for its next 2-second progress tick before it ends.
  written=$kind.pc cold=$kind.part
  measure "$pc -c" $pc -q -f 0 -c -s "$kind.part" -o "$kind.pc"
  [ "$kind" = ntfs ] && written=$kind.nc cold=$kind.part && measure "ntfsclone --save-image" ntfsclone -q --save-image -O "$kind.nc" "$kind.part"
  rm -f "$kind"*.tov "$kind"*.tvs
  written=$kind.tov cold=$kind.disk
  measure "tovra capture, -z1" "${tovra[@]}" -z1 "-clone,mode=pcreate,src=$n:1,dst=C:\\$kind.tov"
  written=$kind.pc.gz cold=$kind.part
  measure "$pc -c | pigz -1" bash -c "part 1 $pc -q -f 0 -c -s $kind.part -o - | part 2 pigz -1 >$kind.pc.gz"
  written=$kind.pc.zst cold=$kind.part
  measure "$pc -c piped to zstd -1 -T2" bash -c "part 1 $pc -q -f 0 -c -s $kind.part -o - | part 2 zstd -q -1 -T2 >$kind.pc.zst"
  [ "$kind" = ntfs ] &&
    written=$kind.nc.gz cold=$kind.part && measure "ntfsclone --save-image | pigz -1" bash -c "part 1 ntfsclone -q --save-image -O - $kind.part | part 2 pigz -1 >$kind.nc.gz"
  # Both checks read the whole image and verify its checksums; partclone.chkimg
  # takes no -q (it prints its usage and exits 0), so its own line is looked for.
  cold=$kind.tov
  measure "tovra check" "${tovra[@]}" "-chkimg,C:\\$kind.tov"
  expect="Checked successfully" cold=$kind.pc
  measure "partclone.chkimg" partclone.chkimg -f 0 -s "$kind.pc"
  targets=full
  [ "${TOVRA_BENCH_DD:-0}" = 1 ] && targets="sparse full"
  for target in $targets; do
    # A sparse target holds only its table; a full one has every block written.
    suffix=""
    [ "$target" = sparse ] && suffix=", sparse target"
    rm -f target.disk target.part
    if [ "$target" = sparse ]; then
      truncate -s $(((mib + 2) << 20)) target.disk
      printf 'label: dos\nstart=2048, size=%d, type=83\n' "$sectors" | sfdisk -q target.disk
      truncate -s $((mib << 20)) target.part
    else
      cp --sparse=never "$kind.disk" target.disk
      cp --sparse=never "$kind.part" target.part
    fi
    written=target.disk cold="$kind.tov target.disk"
    measure "tovra restore$suffix" "${tovra[@]}" "-clone,mode=pload,src=C:\\$kind.tov:1,dst=5:1"
    written=target.part cold="$kind.pc target.part"
    measure "$pc -r$suffix" $pc -q -f 0 -r -s "$kind.pc" -O target.part
  done
  # The disk copy: the whole disk onto a blank one, beside partclone -b of the partition.
  rm -f target.disk target.part
  truncate -s $(((mib + 2) << 20)) target.disk
  truncate -s $((mib << 20)) target.part
  written=target.disk cold="$kind.disk target.disk"
  measure "tovra disk copy" "${tovra[@]}" "-clone,mode=copy,src=$n,dst=5"
  written=target.part cold="$kind.part target.part"
  measure "$pc -b" $pc -q -f 0 -b -s "$kind.part" -O target.part
  cp "$kind.disk" target.disk
  [ "$kind" = ntfs ] && written=target.part cold="$kind.nc target.part" && measure "ntfsclone --restore-image" ntfsclone -q --restore-image --overwrite target.part "$kind.nc"
  if [ "${TOVRA_BENCH_DD:-0}" = 1 ]; then
    # As many bytes as the used ones, past the page cache in 4 MiB blocks,
    # from the partition in the disk our program reads (every block of it
    # is on the disk; the partition file alone has holes, read as zeros
    # without the disk). A capture or restore reads and writes that many,
    # a check only reads them.
    dd_used=(dd if="$kind.disk" bs=4M skip=1M count="$used" iflag=direct,skip_bytes,count_bytes status=none)
    written=dd.out measure "dd, direct I/O, the used bytes" "${dd_used[@]}" of=dd.out oflag=direct
    rm -f dd.out
    measure "dd, direct I/O, reading the used bytes" "${dd_used[@]}" of=/dev/null
  fi
  echo "  against the targets:"
  if [ "${TOVRA_BENCH_DD:-0}" = 1 ]; then
    for op in "tovra capture, uncompressed" "tovra capture, -z1" "tovra restore"; do
      ratio "$op" "dd, direct I/O, the used bytes" "0.8x"
    done
    ratio "tovra check" "dd, direct I/O, reading the used bytes" "0.8x"
  fi
  ratio "tovra capture, uncompressed" "$pc -c" "1x"
  ratio "tovra capture, -z1" "$pc -c | pigz -1" "1x"
  ratio "tovra capture, -z1" "$pc -c piped to zstd -1 -T2" "1x"
  ratio "tovra check" "partclone.chkimg" "3.5x on tmpfs"
  ratio "tovra restore" "$pc -r" "2.5x on tmpfs"
  [ "${TOVRA_BENCH_DD:-0}" = 1 ] && ratio "tovra restore, sparse target" "$pc -r, sparse target" "1x"
  ratio "tovra disk copy" "$pc -b" "1x"
  rm -f "$kind".pc* "$kind".nc* "$kind".tov "$kind"*.tvs "$kind".part target.part
  # Each disk in turn: no more room taken than one partition's runs need.
  rm -f "$kind.disk" target.disk
  truncate -s $(((mib + 2) << 20)) "$kind.disk" target.disk
done
exit $failed
