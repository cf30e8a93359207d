#!/usr/bin/env bash
# A multicast peer restore (-MP) beside udpcast, in one run, in the same
# network namespaces on one bridge (tests/TestSupport/peer-namespaces.sh):
# the primary with -MASTER holds the image of a FAT32 disk filled with
# random files and restores it to itself and three clients; then udp-sender
# on the primary moves the same image file to udp-receiver on the three
# clients. The restore runs twice: at the default adaptive speed, and with
# a fixed speed (-BSL) that the bridge cannot reach. All three run at each
# loss level: the clients drop that percentage of the large datagrams they
# receive (nft). Prints image MB/s and wall seconds of each.
#   bench/PeerLink/multicast-peers-side-by-side.sh [program, default build/run/src/tovra/src/app/tovra] [MiB, default 1024] [-BSL value, default 100] [loss percentages, default "0 1 3"]
# Installs udpcast when missing (apt-get; root or sudo). Needs unshare -rn.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
program=$(realpath "${1:-$root/build/run/src/tovra/src/app/tovra}")
mib=${2:-1024}
speed=${3:-100}
losses=${4:-0 1 3}
[ -x "$program" ] || { echo "build $program first (tools/run -ver)" >&2; exit 1; }
if ! command -v udp-sender >/dev/null; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends udpcast
fi
peers=$root/tests/TestSupport/peer-namespaces.sh

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# A disk of one FAT32 partition at 1 MiB, nine tenths of it random files, and
# its image on the primary's C:.
disk_mib=$((mib + mib / 8 + 40))
truncate -s $((disk_mib << 20)) source.img
printf 'label: dos\nstart=2048, type=c\n' | sfdisk -q source.img
truncate -s $(((disk_mib - 1) << 20)) part.img
mkfs.fat -F 32 part.img >/dev/null
mkdir data
for i in $(seq $((mib * 9 / 10 / 32))); do head -c $((32 << 20)) /dev/urandom >"data/f$i.bin"; done
mcopy -i part.img data/* ::/
rm -rf data
dd if=part.img of=source.img bs=1M seek=1 conv=notrunc status=none
rm part.img
printf 'disk 0 "%s"\nvolume C: dir="%s"\n' "$work/source.img" "$work" >source.txt
TOVRA_MACHINE=source.txt "$program" -batch '-clone,mode=create,src=1,dst=C:\disk.tov' >capture.log 2>&1 ||
  { cat capture.log; exit 1; }
rm source.img
spans=$(ls disk*.tvs 2>/dev/null || true)
bytes=$(cat disk.tov $spans | wc -c)

for n in 1 2 3 4; do
  mkdir "peer.$n"
  truncate -s $((disk_mib << 20)) "peer.$n/disk.img"
  printf 'disk 0 "%s"\nvolume C: dir="%s"\n' "$work/peer.$n/disk.img" "$work/peer.$n" >"peer.$n/machine.txt"
done
mv disk.tov $spans peer.1/
# peer_scripts <extra switches>: the run.sh of the primary and the clients.
peer_scripts() {
  local group=" -SESSION=bench -IP=224.2.0.3:402$1"
  echo "TOVRA_MACHINE=machine.txt exec $program -batch '-clone,mode=load,src=C:\\disk.tov,dst=1' -MP -MASTER -CLIENTS=3$group -BOUNDIP=198.18.0.1:0" >peer.1/run.sh
  for n in 2 3 4; do
    echo "TOVRA_MACHINE=machine.txt exec $program -batch '-clone,mode=load,src=C:\\disk.tov,dst=1' -MP$group -BOUNDIP=198.18.0.$n:0" >"peer.$n/run.sh"
    rm -f "peer.$n/rc" "peer.$n/pid" "peer.$n/ready"
  done
  rm -f peer.1/rc peer.1/pid peer.1/ready
}

# report <label> <start ns> <end ns>
report() {
  awk -v l="$1" -v b="$bytes" -v s="$(($3 - $2))" \
    'BEGIN { s /= 1e9; printf "%-50s %9.1f MB/s %8.2f s\n", l, (s > 0 ? b / 1e6 / s : 0), s }'
}
load=$(cut -d' ' -f1-3 /proc/loadavg)
echo "$(nproc) cores, load average $load at the start; image of $bytes bytes to 3 clients"
failed=0

(cd peer.1 && cat disk.tov $spans) >image.bin
# clients <loss %>: the peer arguments of the three clients.
clients() {
  for n in 2 3 4; do
    if [ "$1" = 0 ]; then printf ' %s' $n; else printf ' %s:loss=%s' $n "$1"; fi
  done
}

for loss in $losses; do
  for extra in "" " -BSL=$speed"; do
    label="tovra -MP$extra, $loss% loss, primary and 3 clients"
    peer_scripts "$extra"
    start=$(date +%s%N)
    # shellcheck disable=SC2046
    if unshare -rn sh "$peers" "$work" 1 $(clients "$loss") >peers.err 2>&1; then
      report "$label" "$start" "$(date +%s%N)"
    else
      printf '%-50s FAILED: %s\n' "$label" "$(cat peer.*/log peers.err | grep -v '^$' | tail -1)"
      failed=1
    fi
  done

  # The same image file with udpcast, in the same namespaces.
  for n in 1 2 3 4; do rm -f "peer.$n/rc" "peer.$n/pid" "peer.$n/ready" "peer.$n/received.bin"; done
  echo "exec udp-sender --file $work/image.bin --interface eth0 --min-receivers 3 --nokbd --portbase 9000" >peer.1/run.sh
  for n in 2 3 4; do
    echo "exec udp-receiver --file received.bin --interface eth0 --nokbd --portbase 9000" >"peer.$n/run.sh"
  done
  label="udp-sender to 3 udp-receivers, $loss% loss"
  start=$(date +%s%N)
  # shellcheck disable=SC2046
  if unshare -rn sh "$peers" "$work" 1 $(clients "$loss") >udpcast.err 2>&1 && cmp -s image.bin peer.2/received.bin; then
    report "$label" "$start" "$(date +%s%N)"
  else
    printf '%-50s FAILED: %s\n' "$label" "$(cat peer.*/log udpcast.err | grep -v '^$' | tail -1)"
    failed=1
  fi
  rm -f peer.*/received.bin
done
exit $failed
