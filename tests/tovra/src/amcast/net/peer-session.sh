#!/bin/sh
# Runs multicast peers in network namespaces of their own on one bridge,
# inside the user and network namespace this script is started in
# (unshare -rn). Arguments: the test binary, a folder, then one
# "role:session:number[:secret]" per peer. Each peer runs the binary's PeerChild.Run
# with its settings in the environment; the exit code is the first failing
# peer's.
set -u
binary=$1
folder=$2
shift 2
ip link set lo up
ip link add br0 type bridge mcast_snooping 0 || exit 77
ip link set br0 up
pids=""
for peer in "$@"; do
    role=${peer%%:*}
    rest=${peer#*:}
    session=${rest%%:*}
    rest=${rest#*:}
    number=${rest%%:*}
    secret=""
    case $rest in *:*) secret=${rest#*:} ;; esac
    ready=$folder/ready.$number
    # The peer's namespace waits for its end of the cable, then runs.
    MCAST_PEER_ROLE=$role MCAST_PEER_SESSION=$session MCAST_PEER_NUMBER=$number MCAST_PEER_FOLDER=$folder \
    MCAST_PEER_SECRET=$secret \
    unshare -n sh -c "
        echo \$\$ > $folder/pid.$number
        while [ ! -e $ready ]; do sleep 0.05; done
        ip link set lo up
        ip addr add 198.18.0.$number/24 brd + dev eth0
        ip link set eth0 up
        ip route add 224.0.0.0/4 dev eth0
        exec $binary --gtest_filter=PeerChild.Run > $folder/log.$number 2>&1
    " &
    pids="$pids $!"
    while [ ! -s "$folder/pid.$number" ]; do sleep 0.05; done
    ip link add veth$number type veth peer name eth0 netns "$(cat "$folder/pid.$number")" || exit 77
    ip link set veth$number master br0 up
    touch "$ready"
done
result=0
for pid in $pids; do
    wait "$pid" || { [ $result -eq 0 ] && result=1; }
done
exit $result
