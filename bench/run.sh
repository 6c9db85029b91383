#!/usr/bin/env bash
# Measures the batch run side by side with the cost of just reading the
# data, in one run on this machine. Not a test: it prints ratios.
#
#   scan:    a user file of 100,000 and 1,000,000 records with no notice due,
#            against dd of the same file (warm cache); target within 2x
#   memory:  peak resident size for both sizes; target the same
#   netmail: 1,000 expiries into a folder of 10,000 messages, per notice,
#            against one `ls -f` of that folder
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
cmake --preset default >/dev/null
cmake --build --preset default --target tolvane-os2 tolvane-bench-host >/dev/null
bin="$top/build/tolvane-os2"
work=$(mktemp -d /tmp/tolvane-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT

seconds() {  # wall time of one run of "$@"
  local start=$EPOCHREALTIME
  "$@" >/dev/null 2>&1 || true
  awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.4f", b - a }'
}

best_of_5() {  # the best wall time of five runs of "$@"
  local best=999999 t
  for _ in 1 2 3 4 5; do
    t=$(seconds "$@")
    best=$(awk -v a="$t" -v b="$best" 'BEGIN { print (a < b) ? a : b }')
  done
  echo "$best"
}

peak_kib() {
  local out
  out=$(mktemp)
  /usr/bin/time -f %M -o "$out" "$@" >/dev/null 2>&1 || true
  tail -1 "$out"
  rm -f "$out"
}

echo "machine: $(nproc) cores, $(awk '/MemTotal/ {printf "%.0f GiB", $2/1048576}' /proc/meminfo), $(uname -sr)"
echo "cpu: $(awk -F': ' '/model name/ {print $2; exit}' /proc/cpuinfo)"
echo
printf '%-10s %10s %10s %8s %12s\n' users tolvane_s dd_s ratio peak_KiB
for users in 100000 1000000; do
  host="$work/scan-$users"
  build/bench/tolvane-bench-host "$host" "$users" 0 0
  cat "$host/USERS.BBS" >/dev/null  # warm the cache
  t_run=$(cd "$host" && best_of_5 "$bin")
  t_dd=$(best_of_5 dd if="$host/USERS.BBS" of=/dev/null bs=1M)
  peak=$(cd "$host" && peak_kib "$bin")
  ratio=$(awk -v a="$t_run" -v b="$t_dd" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')
  printf '%-10s %10s %10s %8s %12s\n' "$users" "$t_run" "$t_dd" "$ratio" "$peak"
  rm -rf "$host"
done

echo
host="$work/netmail"
build/bench/tolvane-bench-host "$host" 1000 1000 10000
t_ls=$(best_of_5 ls -f "$host/netmail")
t_run=$(cd "$host" && seconds "$bin")
written=$(( $(ls -f "$host/netmail" | grep -c '\.MSG$') - 10000 ))
awk -v run="$t_run" -v ls="$t_ls" -v n="$written" 'BEGIN {
  per = run / n
  printf "netmail: %d notices into 10,000 messages in %.3f s: %.3f ms per notice;\n         one ls -f of the folder %.3f ms; ratio %.2f\n",
         n, run, per * 1000, ls * 1000, (ls > 0 ? per / ls : 0) }'
