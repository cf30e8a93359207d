#!/usr/bin/env bash
# Where the check (-chkimg) and the capture (stored and -z1) of one volume
# spend their time, and their cost beside dd reading the image and zstd -1
# -T2 compressing it on the same cores:
#   - strace -f: each thread's reads and writes by size, and futex calls;
#   - perf record: each thread's share of the samples and its top symbols;
#   - ROUNDS (default 5) alternating rounds of every program given (a program
#     before a change and after it), dd and zstd, all pinned to CPUS
#     (default 2,3): medians of wall and CPU seconds.
#   tools/bench/check-capture-profile.sh [MiB, default 1024] program...
# KINDS (default ext4; fat32, ntfs and xfs too) picks the volumes, about
# 60 % full of the mixed files of fill-files.py. The work goes in TMPDIR
# (a tmpfs there gives the CPU's share); the images stay in page cache.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
mib=${1:-1024}
shift || true
[ $# -gt 0 ] || { echo "usage: $0 [MiB] program..." >&2; exit 1; }
programs=()
for p in "$@"; do
  [ -x "$p" ] || { echo "no program $p" >&2; exit 1; }
  programs+=("$(realpath "$p")")
done
for t in strace perf zstd /usr/bin/time; do
  command -v "$t" >/dev/null || { echo "$t is missing" >&2; exit 1; }
done
cpus=${CPUS:-2,3}
rounds=${ROUNDS:-5}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
# shellcheck source=volume-common.sh
source "$here/volume-common.sh"
mkdir data
fill_files data $((mib * 6 / 10 << 20)) >/dev/null

# Per thread: calls of each size (the four commonest), then futex calls.
io_by_thread() { # strace log
  awk '$2 ~ /^(pread64|pwrite64|read|write)\(/ && $NF ~ /^[0-9]+$/ {
         split($2, c, "("); k = $1 " " c[1]; n[k]++; s[k " " $NF]++ }
       $2 ~ /^futex\(/ { f++ }
       END { for (k in n) { line = k ": " n[k] " calls;"; m = 0
               for (x in s) if (index(x, k " ") == 1) { split(x, y, " "); count[++m] = s[x]; size[m] = y[3] }
               for (i = 1; i <= 4 && i <= m; i++) { b = 0
                 for (j = 1; j <= m; j++) if (count[j] > count[b] || b == 0) b = j
                 line = line " " count[b] " of " size[b]; count[b] = -1 }
               print "    " line }
             print "    futex calls: " f + 0 }' "$1" | sort
}

# Per thread: its share of the samples and its three top symbols.
cpu_by_thread() { # perf data
  perf report -i "$1" --no-children -s pid,sym --stdio -g none 2>/dev/null |
    awk '/%/ && $2 ~ /:/ { t = $2; if (c[t]++ < 3) { share[t] += $1; top[t] = top[t] " " $1 " " $NF } else share[t] += $1 }
         END { for (t in share) printf "    %s %.1f %%:%s\n", t, share[t], top[t] }' | sort -k2 -t' ' -rn | head -8
}

# set_args <what>: our arguments for it, for the volume kind and number n.
set_args() {
  case $1 in
    check) args=(-batch "-chkimg,C:\\$kind.tov") ;;
    check-z1) args=(-batch "-chkimg,C:\\${kind}z.tov") ;;
    capture) args=(-batch "-clone,mode=pcreate,src=$n:1,dst=C:\\p.tov") ;;
    capture-z1) args=(-batch -z1 "-clone,mode=pcreate,src=$n:1,dst=C:\\p.tov") ;;
  esac
}

n=0
disks=""
for kind in ${KINDS:-ext4}; do
  n=$((n + 1))
  missing=$(missing_tools "$kind")
  [ -z "$missing" ] || { echo "$kind left out: $missing missing"; continue; }
  make_partition "$kind" "$kind.part" "$mib" data || continue
  used=$(used_bytes "$kind" "$kind.part")
  part_to_disk "$kind.part" "$kind.disk" "$mib" "$(partition_type "$kind")"
  disks="$disks${disks:+\n}disk $((n - 1)) $kind.disk"
  printf "volume C: dir=.\n$disks\n" >machine.txt
  export TOVRA_MACHINE=$work/machine.txt
  run() { taskset -c "$cpus" "$@" >/dev/null 2>&1; }
  first=${programs[0]}
  run "$first" -batch "-clone,mode=pcreate,src=$n:1,dst=C:\\$kind.tov"
  run "$first" -batch -z1 "-clone,mode=pcreate,src=$n:1,dst=C:\\${kind}z.tov"
  echo "$kind: $used bytes in use, image $(stat -c %s "$kind.tov") bytes stored, $(stat -c %s "${kind}z.tov") with -z1; cores $cpus"
  for what in check check-z1 capture capture-z1; do
    set_args "$what"
    echo "  $what of ${first##*/}:"
    rm -f p.tov
    taskset -c "$cpus" strace -f -o strace.log -e trace=pread64,pwrite64,read,write,futex "$first" "${args[@]}" >/dev/null 2>&1 || true
    io_by_thread strace.log
    rm -f p.tov
    taskset -c "$cpus" perf record -q -o perf.data -- "$first" "${args[@]}" >/dev/null 2>&1 || true
    cpu_by_thread perf.data
  done

  # Alternating rounds: each program, then dd and zstd on the same cores.
  : >times.txt
  for _ in $(seq "$rounds"); do
    i=0
    for p in "${programs[@]}"; do
      i=$((i + 1))
      for what in check check-z1 capture capture-z1; do
        rm -f p.tov
        set_args "$what"
        /usr/bin/time -a -o times.txt -f "$i:${p##*/} $what %e %U %S" taskset -c "$cpus" "$p" "${args[@]}" >/dev/null 2>&1
      done
    done
    /usr/bin/time -a -o times.txt -f "dd read-the-image %e %U %S" taskset -c "$cpus" dd if="$kind.tov" of=/dev/null bs=4M status=none
    /usr/bin/time -a -o times.txt -f "zstd-1-T2 compress-the-image %e %U %S" taskset -c "$cpus" zstd -q -1 -T2 -c "$kind.tov" -o /dev/null
  done
  echo "  medians of $rounds alternating rounds (wall s, CPU s):"
  awk '{print $1 " " $2}' times.txt | sort -u | while read -r who what; do
    wall=$(awk -v w="$who" -v o="$what" '$1 == w && $2 == o {print $3}' times.txt | median)
    cpu=$(awk -v w="$who" -v o="$what" '$1 == w && $2 == o {print $4 + $5}' times.txt | median)
    printf "    %-28s %-14s %6.2f %6.2f\n" "$who" "$what" "$wall" "$cpu"
  done
  rm -f "$kind.tov" "${kind}z.tov" p.tov "$kind.disk"
done
