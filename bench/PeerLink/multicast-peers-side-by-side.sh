#!/usr/bin/env bash
# A multicast peer restore (-MP) beside udpcast, in one run, in the same
# network namespaces on one bridge (tests/TestSupport/peer-namespaces.sh):
# the primary with -MASTER holds the image of a FAT32 disk filled with
# random files and restores it to itself and the clients (CLIENTS, default
# 3); then udp-sender on the primary moves the same image file to
# udp-receiver on the clients. The restore runs twice: at the default
# adaptive speed, and with a fixed speed (-BSL) that the bridge cannot
# reach (SPEEDS="fixed" runs only that one, "default" only the other). All
# run at each loss level: the clients drop that percentage of the large
# datagrams they receive (nft). Everything runs pinned to the same cores
# (CPUS, default 2,3), ROUNDS times (default 1) alternating ours and
# udpcast. Prints image MB/s and wall seconds of each run, then the medians
# and udpcast's median seconds over ours (above 1: faster than udpcast),
# and after each run the datagrams each client lost (dropped, overflowed).
#   bench/PeerLink/multicast-peers-side-by-side.sh [program, default build/run/src/tovra/src/app/tovra] [MiB, default 1024] [-BSL value, default 100] [loss percentages, default "0 1 3"]
# Installs udpcast when missing (apt-get; root or sudo). Needs unshare -rn.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
program=$(realpath "${1:-$root/build/run/src/tovra/src/app/tovra}")
mib=${2:-1024}
speed=${3:-100}
losses=${4:-0 1 3}
clients=${CLIENTS:-3}
rounds=${ROUNDS:-1}
cpus=${CPUS:-2,3}
case ${SPEEDS:-both} in
  both) speeds=("" " -BSL=$speed") ;;
  fixed) speeds=(" -BSL=$speed") ;;
  default) speeds=("") ;;
  *) echo "SPEEDS is both, fixed or default" >&2; exit 1 ;;
esac
pin=(taskset -c "$cpus")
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

last=$((clients + 1))
for n in $(seq 1 $last); do
  mkdir "peer.$n"
  truncate -s $((disk_mib << 20)) "peer.$n/disk.img"
  printf 'disk 0 "%s"\nvolume C: dir="%s"\n' "$work/peer.$n/disk.img" "$work/peer.$n" >"peer.$n/machine.txt"
done
mv disk.tov $spans peer.1/
# peer_scripts <extra switches>: the run.sh of the primary and the clients.
peer_scripts() {
  local group=" -SESSION=bench -IP=224.2.0.3:402$1"
  echo "TOVRA_MACHINE=machine.txt exec $program -batch '-clone,mode=load,src=C:\\disk.tov,dst=1' -MP -MASTER -CLIENTS=$clients$group -BOUNDIP=198.18.0.1:0" >peer.1/run.sh
  for n in $(seq 2 $last); do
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
echo "$(nproc) cores, load average $load at the start; image of $bytes bytes to $clients clients; pinned to cores $cpus; $rounds rounds"
failed=0

(cd peer.1 && cat disk.tov $spans) >image.bin
# clients <loss %>: the peer arguments of the three clients.
client_args() {
  for n in $(seq 2 $last); do
    if [ "$1" = 0 ]; then printf ' %s' $n; else printf ' %s:loss=%s' $n "$1"; fi
  done
}

# run <label> <log glob>: one run in the namespaces, pinned; its seconds go
# in times as "label|seconds".
times=$work/times
run() {
  local label=$1 start end
  start=$(date +%s%N)
  # shellcheck disable=SC2046
  if "${pin[@]}" unshare -rn sh "$peers" "$work" 1 $(client_args "$loss") >run.err 2>&1 && { [ "$2" != udpcast ] || cmp -s image.bin peer.2/received.bin; }; then
    end=$(date +%s%N)
    report "$label" "$start" "$end"
    echo "$label|$(((end - start) / 1000000))" >>"$times"
  else
    printf '%-50s FAILED: %s\n' "$label" "$(why_failed "$2")"
    failed=1
  fi
}
# why_failed <log glob>: each peer that ended with an error, its exit code and
# the last line of its log; for udpcast a received file that differs.
why_failed() {
  local n out="" code
  for n in $(seq 1 $last); do
    code=$(cat "peer.$n/rc" 2>/dev/null || echo none)
    [ "$code" = 0 ] || out+="peer $n exit $code: $(grep -v '^$' "peer.$n/log" 2>/dev/null | tail -1); "
  done
  if [ "$1" = udpcast ] && ! cmp -s image.bin peer.2/received.bin; then out+="peer 2 received other bytes; "; fi
  [ -n "$out" ] || out=$(grep -v '^$' run.err | tail -1)
  echo "$out"
}
# lost: the datagrams the clients dropped (nft) and overflowed.
lost() {
  local n out=""
  for n in $(seq 2 $last); do out+=" $(cat "peer.$n/losses" 2>/dev/null)"; done
  echo "$out"
}

for round in $(seq "$rounds"); do
  [ "$rounds" = 1 ] || echo "--- round $round"
  for loss in $losses; do
    for extra in "${speeds[@]}"; do
      label="tovra -MP$extra, $loss% loss, $clients clients"
      peer_scripts "$extra"
      run "$label" tovra
      printf '%50s lost:%s\n' "" "$(lost)"
    done

    # The same image file with udpcast, in the same namespaces.
    for n in $(seq 1 $last); do rm -f "peer.$n/rc" "peer.$n/pid" "peer.$n/ready" "peer.$n/received.bin"; done
    echo "exec udp-sender --file $work/image.bin --interface eth0 --min-receivers $clients --nokbd --portbase 9000" >peer.1/run.sh
    for n in $(seq 2 $last); do
      echo "exec udp-receiver --file received.bin --interface eth0 --nokbd --portbase 9000" >"peer.$n/run.sh"
    done
    run "udp-sender to $clients udp-receivers, $loss% loss" udpcast
    printf '%50s lost:%s\n' "" "$(lost)"
    rm -f peer.*/received.bin
  done
done

echo "--- medians of $rounds rounds, load average $(cut -d' ' -f1-3 /proc/loadavg) at the end"
for loss in $losses; do
  theirs="udp-sender to $clients udp-receivers, $loss% loss"
  for extra in "${speeds[@]}"; do
    ours="tovra -MP$extra, $loss% loss, $clients clients"
    awk -F'|' -v a="$ours" -v b="$theirs" -v bytes="$bytes" '
      function median(v, n,   i, j, t) {
        for (i = 2; i <= n; i++) for (j = i; j > 1 && v[j - 1] > v[j]; j--) { t = v[j]; v[j] = v[j - 1]; v[j - 1] = t }
        return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
      }
      $1 == a { x[++na] = $2 / 1000 }
      $1 == b { y[++nb] = $2 / 1000 }
      END {
        if (!na || !nb) { printf "%-50s -\n", a; exit }
        ma = median(x, na); mb = median(y, nb)
        printf "%-50s %7.2f s  udpcast %7.2f s  %.2fx\n", a, ma, mb, mb / ma
      }' "$times"
  done
done
exit $failed
