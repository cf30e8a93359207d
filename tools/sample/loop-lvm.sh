# Loop devices and lvm2 for the sample scripts (sourced).
#   loop_attach <disk>   sets $loop (and its partitions by partx -a); 1 when
#                        no loop device can be had
#   loop_mount <dev> <folder> [options]   mounts, remembered for loop_release
#   loop_release         unmounts and detaches everything attached here
#   lvm_private <folder> <device> <lvm command...>   lvm2 with a private
#                        configuration in <folder> that accepts only <device>
#   lv_start <folder> <device> <partition start> <group/volume>   the
#                        volume's first sector on the disk
# The caller traps loop_release on EXIT.
loop=""
loop_devices=()
loop_mounts=()

loop_attach() {
  loop=""
  command -v losetup >/dev/null && command -v partx >/dev/null || return 1
  loop=$(losetup -f --show "$1" 2>/dev/null) || { loop=""; return 1; }
  loop_devices+=("$loop")
  partx -d "$loop" 2>/dev/null || true
  partx -a "$loop" 2>/dev/null || partx -u "$loop" 2>/dev/null || { loop_detach; return 1; }
  udevadm settle 2>/dev/null || true
  [ -b "${loop}p1" ] || { loop_detach; return 1; }
}

loop_detach() {
  [ -n "$loop" ] || return 0
  partx -d "$loop" 2>/dev/null || true
  losetup -d "$loop" 2>/dev/null || true
  local kept=() d
  for d in "${loop_devices[@]}"; do [ "$d" = "$loop" ] || kept+=("$d"); done
  loop_devices=("${kept[@]}")
  loop=""
}

loop_mount() {
  mkdir -p "$2"
  mount ${3:+-o "$3"} "$1" "$2" 2>/dev/null || return 1
  loop_mounts+=("$2")
}

loop_umount() {
  umount "$1" 2>/dev/null || true
  local kept=() m
  for m in "${loop_mounts[@]}"; do [ "$m" = "$1" ] || kept+=("$m"); done
  loop_mounts=("${kept[@]}")
}

loop_release() {
  local m d
  for m in "${loop_mounts[@]}"; do umount "$m" 2>/dev/null || true; done
  loop_mounts=()
  for d in "${loop_devices[@]}"; do
    partx -d "$d" 2>/dev/null || true
    losetup -d "$d" 2>/dev/null || true
  done
  loop_devices=()
  loop=""
}

lvm_private() {
  local folder="$1" device="$2"
  shift 2
  mkdir -p "$folder/lock"
  cat >"$folder/lvm.conf" <<CONF
devices {
 filter = [ "a|^$device\$|", "r|.*|" ]
 global_filter = [ "a|^$device\$|", "r|.*|" ]
 use_devicesfile = 0
 obtain_device_list_from_udev = 0
}
global { locking_dir = "$folder/lock" }
activation { udev_sync = 0 udev_rules = 0 monitoring = 0 }
backup { backup = 0 archive = 0 }
CONF
  LVM_SUPPRESS_FD_WARNINGS=1 LVM_SYSTEM_DIR="$folder" "$@" 3>&- 4>&- 5>&- 6>&- 7>&- 8>&- 9>&-
}

lv_start() {
  local folder="$1" device="$2" start="$3" volume="$4" pe extent range
  pe=$(lvm_private "$folder" "$device" pvs --noheadings -o pe_start --units s --nosuffix "$device" 2>/dev/null | tr -d ' ')
  extent=$(lvm_private "$folder" "$device" vgs --noheadings -o vg_extent_size --units s --nosuffix "${volume%/*}" 2>/dev/null | tr -d ' ')
  range=$(lvm_private "$folder" "$device" lvs --noheadings -o seg_pe_ranges "$volume" 2>/dev/null | tr -d ' ')
  range=${range##*:}
  range=${range%-*}
  [ -n "$pe" ] && [ -n "$extent" ] && [ -n "$range" ] || return 1
  echo $((start + pe + range * extent))
}
