#!/usr/bin/env bash
# Disk images with GRUB installed the way its own tools install it.
#   grub2 DISK LAYOUT ENTRY        GRUB 2 by grub-install onto a loop device;
#                                  LAYOUT: blocklists (MBR, ext4 at sector 40,
#                                  no room to embed), embedded (MBR, ext4 at
#                                  63, core image after the MBR), biosboot
#                                  (GPT, BIOS boot partition at 40, ext4 at 4096)
#   legacy DISK WHERE ENTRY CACHE  GRUB 0.97 of Debian's grub-legacy, its shell
#                                  run under qemu-i386 on the image; stage1 in
#                                  the MBR (WHERE mbr) or in the partition boot
#                                  sector behind SYSLINUX's mbr.bin (pbs);
#                                  stage2 on ext2 of 1 KiB blocks at sector 63;
#                                  the unpacked packages are in CACHE
# Exit code 77, the reason on standard output: this machine cannot make or
# boot such a disk.
set -euo pipefail

skip() {
    echo "$*"
    exit 77
}

need() {
    local tool
    for tool; do
        command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed"
    done
}

# A menu on the serial line, the entry's text on it.
grub2_menu() {
    printf 'serial --unit=0 --speed=115200\nterminal_input serial\nterminal_output serial\nset timeout=60\n'
    printf 'menuentry "%s" {\n  true\n}\n' "$1"
}

legacy_menu() {
    printf 'serial --unit=0 --speed=115200\nterminal --timeout=0 serial\ntimeout 60\n'
    printf 'title %s\nroot (hd0,0)\n' "$1"
}

loop=""
mnt=""
release() {
    [ -z "$mnt" ] || { umount "$mnt" 2>/dev/null || true; rmdir "$mnt" 2>/dev/null || true; }
    [ -z "$loop" ] || { partx -d "$loop" 2>/dev/null || true; losetup -d "$loop" 2>/dev/null || true; }
}

grub2() {
    local disk=$1 layout=$2 entry=$3 part modules
    need grub-install losetup partx mkfs.ext4 sfdisk sgdisk mount umount
    [ -f /usr/lib/grub/i386-pc/boot.img ] || skip "grub-pc-bin is not installed"
    rm -f "$disk"
    truncate -s 64M "$disk"
    case $layout in
    blocklists)
        printf 'label: dos\nstart=40, size=100000, type=83, bootable\n' | sfdisk -q "$disk"
        part=1 modules="part_msdos ext2" ;;
    embedded)
        printf 'label: dos\nstart=63, size=100000, type=83, bootable\n' | sfdisk -q "$disk"
        part=1 modules="part_msdos ext2" ;;
    biosboot)
        sgdisk -a 8 -n 1:40:+1M -t 1:ef02 -n 2:4096:0 -t 2:8300 "$disk" >/dev/null
        part=2 modules="part_gpt ext2" ;;
    *) echo "unknown layout $layout" >&2; exit 2 ;;
    esac
    trap release EXIT
    loop=$(losetup -f --show "$disk" 2>/dev/null) || skip "no loop device can be had"
    # Partitions a scan already added are brought up to date instead.
    partx -a "$loop" 2>/dev/null || partx -u "$loop" 2>/dev/null ||
        skip "partx cannot add the loop device's partitions"
    [ -b "${loop}p$part" ] || skip "no device node for the loop device's partition"
    mkfs.ext4 -q "${loop}p$part"
    mnt=$(mktemp -d)
    mount "${loop}p$part" "$mnt" 2>/dev/null || skip "the loop device's partition cannot be mounted"
    mkdir -p "$mnt/boot/grub"
    grub2_menu "$entry" >"$mnt/boot/grub/grub.cfg"
    grub-install --target=i386-pc --force --boot-directory="$mnt/boot" --modules="$modules" "$loop" \
        >/dev/null 2>&1 || { echo "grub-install failed" >&2; exit 1; }
    release
    loop="" mnt=""
}

# grub-legacy and the 32-bit C library its shell needs, unpacked by
# tools/install-deps.
legacy_packages() {
    local cache=$1
    [ -x "$cache/grub/usr/sbin/grub" ] && [ -e "$cache/libc/lib/ld-linux.so.2" ] ||
        skip "grub-legacy is not unpacked in $cache (tools/install-deps does it)"
}

legacy() {
    local disk=$1 where=$2 entry=$3 cache=$4 work target stages
    need qemu-i386 mke2fs sfdisk
    legacy_packages "$cache"
    stages=$(dirname "$(find "$cache/grub/usr/lib/grub" -name stage2 | head -1)")
    work=$(mktemp -d)
    mkdir -p "$work/tree/boot/grub"
    cp "$stages/stage1" "$stages/stage2" "$work/tree/boot/grub/"
    legacy_menu "$entry" >"$work/tree/boot/grub/menu.lst"
    rm -f "$disk"
    truncate -s 32M "$disk"
    printf 'label: dos\nstart=63, size=40000, type=83, bootable\n' | sfdisk -q "$disk"
    truncate -s $((40000 * 512)) "$work/part.img"
    mke2fs -q -F -t ext2 -b 1024 -d "$work/tree" "$work/part.img"
    dd if="$work/part.img" of="$disk" bs=512 seek=63 conv=notrunc status=none
    rm -rf "$work"
    case $where in
    mbr) target="(hd0)" ;;
    pbs)
        [ -f /usr/lib/syslinux/mbr/mbr.bin ] || skip "syslinux-common is not installed"
        dd if=/usr/lib/syslinux/mbr/mbr.bin of="$disk" bs=440 count=1 conv=notrunc status=none
        target="(hd0,0)" ;;
    *) echo "unknown place $where" >&2; exit 2 ;;
    esac
    printf 'device (hd0) %s\nroot (hd0,0)\ninstall (hd0,0)/boot/grub/stage1 %s (hd0,0)/boot/grub/stage2 p %s\nquit\n' \
        "$disk" "$target" "(hd0,0)/boot/grub/menu.lst" |
        timeout 120 qemu-i386 -L "$cache/libc" "$cache/grub/usr/sbin/grub" --batch --no-floppy \
            --device-map=/dev/null >"$disk.install.log" 2>&1
    if grep -qi "error" "$disk.install.log"; then
        cat "$disk.install.log" >&2
        exit 1
    fi
}

command=$1
shift
"$command" "$@"
