# Shared by the bench scripts (sourced): volumes of each kind made from a
# folder of files, turned into disks for our program, the page cache
# dropped, the peak memory and wall seconds of one command, medians and the
# results file. Needs the working folder as cwd.

bench_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# fill_files <folder> <bytes> [count]: prints the number of files made.
fill_files() {
  python3 "$bench_dir/fill-files.py" "$@"
}

# missing_tools <kind>: the tools a kind's volume needs that are not here.
missing_tools() {
  local tools=() t
  case $1 in
    fat32) tools=(mkfs.fat mcopy fsck.fat) ;;
    ntfs) tools=(mkntfs ntfs-3g ntfsinfo) ;;
    ext4) tools=(mke2fs dumpe2fs) ;;
    ext4-mount) tools=(mke2fs dumpe2fs mount tar) ;;
    xfs) tools=(mkfs.xfs xfs_db) ;;
  esac
  for t in sfdisk python3 "${tools[@]}"; do
    command -v "$t" >/dev/null || printf '%s ' "$t"
  done
}

# partition_type <kind>: its MBR type.
partition_type() {
  case $1 in
    fat32) echo c ;;
    ntfs) echo 7 ;;
    *) echo 83 ;;
  esac
}

# peer_of <kind>: partclone's program for the kind.
peer_of() {
  case $1 in
    fat32) echo partclone.fat32 ;;
    ntfs) echo partclone.ntfs ;;
    ext4 | ext4-mount) echo partclone.extfs ;;
    xfs) echo partclone.xfs ;;
  esac
}

# make_partition <kind> <file> <MiB> <folder> [files]: a volume of that
# size in the file holding the folder's files; 1 with a message where it
# cannot be made.
make_partition() {
  local kind=$1 part=$2 mib=$3 data=$4 files=${5:-0}
  rm -f "$part"
  truncate -s $((mib << 20)) "$part"
  case $kind in
    fat32)
      mkfs.fat -F 32 -h 2048 "$part" >/dev/null &&
        MTOOLS_SKIP_CHECK=1 mcopy -s -i "$part" "$data"/* ::/
      ;;
    ext4)
      local inodes=()
      # Enough inodes for a large count at any size.
      [ "$files" -lt $((mib * 32)) ] || inodes=(-N $((files + files / 10 + 8192)))
      mke2fs -q -F -t ext4 -b 4096 "${inodes[@]}" -d "$data" "$part"
      ;;
    ext4-mount)
      local inodes=()
      [ "$files" -lt $((mib * 32)) ] || inodes=(-N $((files + files / 10 + 8192)))
      mke2fs -q -F -t ext4 -b 4096 "${inodes[@]}" "$part" && ext4_fill_mounted "$part" "$data"
      ;;
    xfs)
      # The files go in through a prototype file: no mount needed.
      python3 - "$data" >xfs.proto <<'EOF' && mkfs.xfs -q -f -p xfs.proto "$part"
import os, sys
def walk(path, depth):
    for name in sorted(os.listdir(path)):
        full = os.path.join(path, name)
        if os.path.isdir(full):
            print("%s d--755 0 0" % name)
            walk(full, depth + 1)
            print("$")
        else:
            print("%s ---644 0 0 %s" % (name, os.path.abspath(full)))
print("/dev/null\n0 0\nd--755 0 0")
walk(sys.argv[1], 0)
print("$")
EOF
      ;;
    ntfs)
      mkntfs -q -F -Q -p 2048 -H 255 -S 63 "$part" >/dev/null 2>&1 || return 1
      mkdir -p mnt
      if ! ntfs-3g -o big_writes "$part" mnt 2>/dev/null; then
        echo "  no ntfs-3g mount here (FUSE): the NTFS volume cannot be filled" >&2
        return 1
      fi
      local ok=0
      cp -r "$data"/. mnt/ || ok=1
      umount mnt 2>/dev/null || fusermount -u mnt || ok=1
      return $ok
      ;;
  esac
}

# ext4_fill_mounted <partition file> <folder>: the folder's files written
# into the ext4 volume through a loop mount, as a user's are: the kernel
# makes the hashed directories and places the data. Needs root and a loop
# device; 1 with a message without them.
ext4_fill_mounted() {
  local part=$1 data=$2 ok=0
  if [ "$(id -u)" -ne 0 ]; then
    echo "  no root here: the volume cannot be written through a mount" >&2
    return 1
  fi
  mkdir -p mnt
  if ! mount -t ext4 -o loop "$part" mnt 2>/dev/null; then
    echo "  no loop mount here: the volume cannot be written through a mount" >&2
    return 1
  fi
  tar -C "$data" -cf - . | tar -C mnt -xf - || ok=1
  umount mnt || ok=1
  return $ok
}

# used_bytes <kind> <partition file>
used_bytes() {
  case $1 in
    fat32) fsck.fat -n -v "$2" 2>/dev/null | awk '/bytes per cluster/ {c = $1} /clusters$/ {split($(NF-1), u, "/"); n = u[1]} END {printf "%.0f\n", n * c}' ;;
    ext4 | ext4-mount) dumpe2fs -h "$2" 2>/dev/null | awk -F': *' '/^Block count/ {t = $2} /^Free blocks/ {f = $2} /^Block size/ {b = $2} END {printf "%.0f\n", (t - f) * b}' ;;
    xfs) xfs_db -r -c 'sb 0' -c 'p dblocks fdblocks blocksize' "$2" | awk -F' = ' '{v[$1] = $2} END {printf "%.0f\n", (v["dblocks"] - v["fdblocks"]) * v["blocksize"]}' ;;
    ntfs) ntfsinfo -m -f "$2" 2>/dev/null | awk '/Cluster Size:/ {c = $3} /Volume Size in Clusters:/ {t = $5} /Free Clusters:/ {f = $3} END {printf "%.0f\n", (t - f) * c}' ;;
  esac
}

# table_disk <disk> <MiB> <type>: a blank disk of one MBR partition of MiB
# from 1 MiB on (1 MiB more at the end).
table_disk() {
  rm -f "$1"
  truncate -s $((($2 + 2) << 20)) "$1"
  printf 'label: dos\nstart=2048, size=%d, type=%s\n' $(($2 * 2048)) "$3" | sfdisk -q "$1" 2>/dev/null
}

# part_to_disk <partition file> <disk> <MiB> <type>: the partition becomes
# the disk's first partition, moved in place where the file system can
# insert a range (no second copy), else copied.
part_to_disk() {
  local part=$1 disk=$2 mib=$3 type=$4
  rm -f "$disk"
  if fallocate --insert-range -o 0 -l 1MiB "$part" 2>/dev/null; then
    mv "$part" "$disk"
    truncate -s $(((mib + 2) << 20)) "$disk"
    printf 'label: dos\nstart=2048, size=%d, type=%s\n' $((mib * 2048)) "$type" | sfdisk -q --no-reread --no-tell-kernel --wipe never --wipe-partitions never "$disk" 2>/dev/null
  else
    table_disk "$disk" "$mib" "$type"
    dd if="$part" of="$disk" bs=1M seek=1 conv=notrunc,sparse status=none
    rm -f "$part"
  fi
}

# run_measured <command...>: runs it (pinned to CPUS where set) under
# /usr/bin/time -v, sets run_secs and run_kib; 1 on failure with run_error
# set to the last line of its log.
run_measured() {
  local pin=()
  [ -z "${CPUS:-}" ] || pin=(taskset -c "$CPUS")
  run_secs="" run_kib="" run_error=""
  if /usr/bin/time -v -o time.txt "${pin[@]}" "$@" >run.log 2>&1; then
    run_secs=$(awk -F': ' '/Elapsed \(wall clock\)/ {n = split($2, t, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + t[i]; print s}' time.txt)
    run_kib=$(awk -F': ' '/Maximum resident set size/ {print $2}' time.txt)
    return 0
  fi
  run_error=$(grep -v '^$' run.log | grep -v 'Command exited with' | tail -1)
  return 1
}

# drop_caches <file...>: what is read next comes from the disk: every page
# cache dropped where root may, else the files' own pages.
drop_caches() {
  sync
  if [ "$(id -u)" -eq 0 ] && echo 3 >/proc/sys/vm/drop_caches 2>/dev/null; then
    return 0
  fi
  local f
  for f in "$@"; do dd if="$f" iflag=nocache count=0 status=none; done
}

# median: of the numbers on stdin, one a line.
median() {
  sort -n | awk '{v[NR] = $1} END {if (NR) print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2)}'
}

# bench_result <row> <label> <seconds> <used bytes> <peak KiB>: a line
# "row|label|seconds|used bytes|peak KiB" in TOVRA_BENCH_RESULTS where set.
bench_result() {
  [ -z "${TOVRA_BENCH_RESULTS:-}" ] || echo "$1|$2|$3|$4|$5" >>"$TOVRA_BENCH_RESULTS"
}
