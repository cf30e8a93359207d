#!/bin/sh
# Runs peers, each in a network namespace of its own on one bridge, inside
# the user and network namespace this script is started in (unshare -rn).
# Arguments: a folder, then one "N", "N:loss" or "N:loss=P" per peer; peer
# N is 198.18.0.N ("N=ADDRESS" at that address instead, N a word of up to
# ten letters and digits) and runs folder/peer.N/run.sh in that folder, its output
# in log, its exit code in rc. With ":loss" the peer drops 3% (P%) of the
# datagrams over 1000 bytes it receives (nft). Each peer also writes in
# losses the datagrams it lost: "dropped N overflowed M" (the loss rule's
# and its receive buffers'). Exits 77 when the bridge or
# the loss rule cannot be had, 1 when a peer failed, else 0.
set -u
folder=$1
shift
ip link set lo up
ip link add br0 type bridge mcast_snooping 0 || exit 77
ip link set br0 up
pids=""
for peer in "$@"; do
    number=${peer%%:*}
    address=198.18.0.${number}
    case $number in
        *=*) address=${number#*=}; number=${number%%=*} ;;
    esac
    loss=""
    case $peer in
        *:loss) loss=3 ;;
        *:loss=*) loss=${peer##*:loss=} ;;
    esac
    dir=$folder/peer.$number
    if [ -n "$loss" ]; then
        command -v nft >/dev/null || exit 77
    fi
    # The peer's namespace waits for its end of the cable, then runs; its
    # own sysfs shows it only its own cards, as a computer of its own.
    unshare -nm sh -c "
        echo \$\$ > $dir/pid
        mount -t sysfs none /sys || exit 77
        while [ ! -e $dir/ready ]; do sleep 0.05; done
        ip link set lo up
        ip addr add $address/24 brd + dev eth0
        ip link set eth0 up
        ip route add 224.0.0.0/4 dev eth0
        if [ -n '$loss' ]; then
            nft add table inet loss || exit 77
            nft add chain inet loss in '{ type filter hook input priority 0; }' || exit 77
            nft add rule inet loss in udp length '>' 1000 numgen random mod 100 '<' $loss counter drop || exit 77
        fi
        cd $dir && sh run.sh > log 2>&1
        echo \$? > rc
        dropped=\$(nft list table inet loss 2>/dev/null | sed -n 's/.* counter packets \\([0-9]*\\) .*/\\1/p')
        overflowed=\$(awk '/^Udp: [0-9]/ { print \$6 }' /proc/net/snmp)
        echo dropped \${dropped:-0} overflowed \${overflowed:-0} > losses
    " &
    pids="$pids $!"
    while [ ! -s "$dir/pid" ]; do sleep 0.05; done
    ip link add veth$number type veth peer name eth0 netns "$(cat "$dir/pid")" || exit 77
    ip link set veth$number master br0 up
    touch "$dir/ready"
done
result=0
for pid in $pids; do
    wait "$pid" || result=77
done
for peer in "$@"; do
    number=${peer%%:*}
    [ "$(cat "$folder/peer.${number%%=*}/rc" 2>/dev/null)" = 0 ] || { [ $result -eq 0 ] && result=1; }
done
exit $result
