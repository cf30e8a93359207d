#!/usr/bin/env bash
# Partition capture over the peer link beside partclone piped through socat,
# in one run, over the same FAT32 partition filled about half with mixed data:
# the master holds the disk, the slave writes the image onto its C:; the
# partclone image goes over loopback TCP into a file the same way. Prints
# used-bytes MB/s and wall seconds of each. Runs in a private network
# namespace of its own (port 6668 is fixed; root needed).
#   bench/PeerLink/peer-capture-side-by-side.sh [program, default build/run/src/tovra/src/app/tovra] [MiB, default 1024]
# Installs partclone, socat and netcat-openbsd when missing (apt-get; root or sudo).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
program=$(realpath "${1:-$root/build/run/src/tovra/src/app/tovra}")
mib=${2:-1024}
[ -x "$program" ] || { echo "build $program first (tools/run -ver)" >&2; exit 1; }
if [ -z "${TOVRA_BENCH_NETNS:-}" ]; then
  need=()
  command -v partclone.fat32 >/dev/null || need+=(partclone)
  command -v socat >/dev/null || need+=(socat)
  command -v nc >/dev/null || need+=(netcat-openbsd)
  if [ ${#need[@]} -gt 0 ]; then
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo=sudo
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${need[@]}"
  fi
  exec unshare -n env TOVRA_BENCH_NETNS=1 "$0" "$program" "$mib"
fi
# Loopback, and an interface that is up so that the machine counts as having TCP/IP.
ip link set lo up
ip link add v0 type veth peer name v1
ip addr add 10.9.0.1/24 dev v0
ip link set v0 up
ip link set v1 up

work=$(mktemp -d)
slave_pid=""
trap '[ -z "$slave_pid" ] || kill "$slave_pid" 2>/dev/null; rm -rf "$work"' EXIT
cd "$work"

# Half the partition in files of 8 MiB: libraries, random bytes, text in turn.
mkdir data
i=0
kinds=(lib rnd txt)
while [ $((i * 8)) -lt $((mib / 2)) ]; do
  case ${kinds[i % 3]} in
    lib) find /usr/lib -type f -size +200k 2>/dev/null | head -100 | xargs cat 2>/dev/null | tail -c +$((i * 65536 + 1)) | head -c $((8 << 20)) >"data/f$i.so" || true ;;
    rnd) head -c $((8 << 20)) /dev/urandom >"data/f$i.bin" ;;
    txt) find /usr/share/doc /usr/include -type f 2>/dev/null | xargs cat 2>/dev/null | head -c $((8 << 20)) >"data/f$i.txt" || true ;;
  esac
  i=$((i + 1))
done

# The partition in a disk of its own (one MBR partition at 1 MiB) on the master.
mkdir master slave
truncate -s $(((mib + 2) << 20)) master/disk.img
printf 'label: dos\nstart=2048, size=%d, type=c\n' $((mib * 2048)) | sfdisk -q master/disk.img
truncate -s $((mib << 20)) fat32.part
mkfs.fat -F 32 -h 2048 fat32.part >/dev/null
mcopy -i fat32.part data/* ::/
dd if=fat32.part of=master/disk.img bs=1M seek=1 conv=notrunc status=none
rm -rf data
used=$(fsck.fat -n -v fat32.part 2>/dev/null | awk '/bytes per cluster/ {c = $1} /clusters$/ {split($(NF-1), u, "/"); n = u[1]} END {print n * c}')
printf 'disk 0 disk.img\nvolume C: dir=.\n' >master/m.txt
truncate -s 64M slave/disk.img
printf 'disk 0 disk.img\nvolume C: dir=.\n' >slave/m.txt

# report <label> <start ns> <end ns>
report() {
  awk -v l="$1" -v b="$used" -v s="$(($3 - $2))" \
    'BEGIN { s /= 1e9; printf "%-44s %9.1f MB/s %8.2f s\n", l, (s > 0 ? b / 1e6 / s : 0), s }'
}
listening() { # port
  for _ in $(seq 200); do
    ss -ltn | grep -q ":$1 " && return 0
    sleep 0.05
  done
  return 1
}
cold() { # files: read from the disk, not the page cache
  sync
  local f
  for f in "$@"; do dd if="$f" iflag=nocache count=0 status=none; done
}

load=$(cut -d' ' -f1-3 /proc/loadavg)
echo "$(nproc) cores, load average $load at the start; FAT32 partition of $mib MiB, $used bytes in use"
failed=0

cold master/disk.img
(cd slave && TOVRA_MACHINE=m.txt exec "$program" -TCPS -batch >../slave.log 2>&1) &
slave_pid=$!
listening 6668
start=$(date +%s%N)
if (cd master && TOVRA_MACHINE=m.txt "$program" -TCPM:127.0.0.1 -batch '-clone,mode=pcreate,src=1:1,dst=C:\peer.tov' >../master.log 2>&1) &&
  wait "$slave_pid" && sync slave/peer.tov; then
  report "tovra capture over the peer link" "$start" "$(date +%s%N)"
else
  printf '%-44s FAILED: %s\n' "tovra capture over the peer link" "$(cat master.log slave.log | grep -v '^$' | tail -1)"
  failed=1
fi
slave_pid=""
rm -f slave/peer.tov slave/*.tvs

cold fat32.part
socat -u TCP-LISTEN:6669,reuseaddr OPEN:fat32.pc,creat,trunc &
receiver=$!
listening 6669
start=$(date +%s%N)
if partclone.fat32 -q -f 0 -c -s fat32.part -o - 2>pc.log | socat -u - TCP:127.0.0.1:6669 && wait "$receiver" && sync fat32.pc; then
  report "partclone.fat32 -c | socat over loopback" "$start" "$(date +%s%N)"
else
  printf '%-44s FAILED: %s\n' "partclone.fat32 -c | socat over loopback" "$(grep -v '^$' pc.log | tail -1)"
  failed=1
fi
rm -f fat32.pc

if command -v nc >/dev/null; then
  cold fat32.part
  nc -l 127.0.0.1 6670 >fat32.pc &
  receiver=$!
  listening 6670
  start=$(date +%s%N)
  if partclone.fat32 -q -f 0 -c -s fat32.part -o - 2>pc.log | nc -N 127.0.0.1 6670 && wait "$receiver" && sync fat32.pc; then
    report "partclone.fat32 -c | nc over loopback" "$start" "$(date +%s%N)"
  else
    printf '%-44s FAILED: %s\n' "partclone.fat32 -c | nc over loopback" "$(grep -v '^$' pc.log | tail -1)"
    failed=1
  fi
fi
exit $failed
