# Shared by the NTFS bench scripts (sourced): the FAT32 source disk and the
# timing of one step. Needs $program, $mib and the working folder as cwd.

for tool in mkfs.fat mcopy mkntfs sfdisk; do
  command -v "$tool" >/dev/null || { echo "$tool is needed" >&2; exit 1; }
done

# source.disk: one FAT32 partition holding $mib MiB of random bytes, which
# do not compress, so that its image is about as large as its data.
make_source_disk() {
  local sectors=$(((mib + 64) * 2048))
  truncate -s $(((mib + 66) << 20)) source.disk
  printf 'label: dos\nstart=2048, size=%d, type=c\n' "$sectors" | sfdisk -q source.disk
  truncate -s $(((mib + 64) << 20)) source.part
  mkfs.fat -F 32 source.part >/dev/null
  head -c $((mib << 20)) /dev/urandom >data.bin
  MTOOLS_SKIP_CHECK=1 mcopy -i source.part data.bin ::/data.bin
  rm data.bin
  dd if=source.part of=source.disk bs=1M seek=1 conv=notrunc status=none
  rm source.part
}

# make_ntfs_disk <disk> <MiB>: a disk with one NTFS partition of that size from 1 MiB on.
make_ntfs_disk() {
  truncate -s $((($2 + 2) << 20)) "$1"
  printf 'label: dos\nstart=2048, size=%d, type=7\n' $(($2 * 2048)) | sfdisk -q "$1"
  truncate -s $(($2 << 20)) ntfs.part
  mkntfs -q -F -Q ntfs.part >/dev/null 2>&1
  dd if=ntfs.part of="$1" bs=1M seek=1 conv=notrunc status=none
  rm ntfs.part
}

# measure <label> <command...>: wall seconds of the command, $bytes per second.
measure() {
  local label=$1
  shift
  sync
  local start end
  start=$(date +%s.%N)
  if "$@" >run.log 2>&1; then
    end=$(date +%s.%N)
    awk -v l="$label" -v b="$bytes" -v s="$start" -v e="$end" \
      'BEGIN { t = e - s; printf "%-40s %9.1f MB/s %8.2f s\n", l, (t > 0 ? b / 1e6 / t : 0), t }'
  else
    printf '%-40s FAILED: %s\n' "$label" "$(grep -v '^$' run.log | tail -1)"
  fi
}
