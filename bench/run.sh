#!/usr/bin/env bash
# Measures the batch run side by side with the cost of just reading the
# data, in one run on this machine. Not a test: it prints ratios.
#
#   scan:    a user file of 100,000 and 1,000,000 records with no notice due,
#            every other one with a date years ahead to read (a different
#            date from user to user), against dd of the same file (warm
#            cache); the median ratio of nine paired runs; target 1.3x
#   memory:  peak resident size for both sizes; target the same
#   netmail: 2,000 expiry notices into a folder of 30,000 messages against
#            the same into an empty folder; target within 2x
#   fsync:   the same runs with every fsync made a no-op (bench/nosync.cc,
#            preloaded): the difference is what durability costs per notice
#   season:  100 uneven nights of 1,500 users (bench/season.cc), with the one
#            reminder and with --remind 45,14,3: every notice once, at most
#            one extra message per killed run (needs libfaketime)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
cmake --preset default >/dev/null
cmake --build --preset default --target tolvane-os2 tolvane-bench-host tolvane-bench-nosync >/dev/null
# TOLVANE_BENCH_BIN measures another build of the OS/2-host program (an
# older commit's, say) on the same hosts.
bin="${TOLVANE_BENCH_BIN:-$top/build/tolvane-os2}"
nosync="$top/build/bench/libtolvane-bench-nosync.so"
# Beside the build, on the disk the sources are on: /tmp may be a tmpfs,
# where an fsync costs nothing.
work=$(mktemp -d "$top/build/bench-XXXXXX")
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

median_ratio_of_9() {  # A and B run in turn nine times: the median of the ratios A/B
  local a=$1 b=$2 ratios=() ta tb
  for _ in 1 2 3 4 5 6 7 8 9; do
    ta=$(eval "seconds $a")
    tb=$(eval "seconds $b")
    ratios+=("$(awk -v x="$ta" -v y="$tb" 'BEGIN { printf "%.4f", (y > 0 ? x / y : 0) }')")
  done
  printf '%s\n' "${ratios[@]}" | sort -g | sed -n 5p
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
printf '%-10s %10s %10s %14s %12s\n' users tolvane_s dd_s median_ratio peak_KiB
for users in 100000 1000000; do
  host="$work/scan-$users"
  build/bench/tolvane-bench-host "$host" "$users" 0 0
  cat "$host/USERS.BBS" >/dev/null  # warm the cache
  t_run=$(cd "$host" && best_of_5 "$bin")
  t_dd=$(best_of_5 dd if="$host/USERS.BBS" of=/dev/null bs=1M)
  peak=$(cd "$host" && peak_kib "$bin")
  ratio=$(cd "$host" && median_ratio_of_9 '"$bin"' 'dd if=USERS.BBS of=/dev/null bs=1M')
  printf '%-10s %10s %10s %14.2f %12s\n' "$users" "$t_run" "$t_dd" "$ratio" "$peak"
  rm -rf "$host"
done

echo
# A host of 2,000 expired users and BASE messages, restored before each run;
# dirty pages of the set-up are written out first so the run pays only for
# its own.
notices=2000
make_notice_host() {  # FOLDER BASE
  build/bench/tolvane-bench-host "$1" "$notices" "$notices" "$2"
  cp "$1/USERS.BBS" "$1/USERS.orig"
}
notice_run() {  # FOLDER BASE [PRELOAD]: seconds of one run
  local host=$1 base=$2 preload=${3:-}
  cp "$host/USERS.orig" "$host/USERS.BBS"
  (cd "$host/netmail" && seq -f '%.0f.MSG' $((base + 1)) $((base + notices)) | xargs rm -f &&
     rm -f .tolvane-*.tmp)
  sync
  # 2,000 expired users of 2,000: over the default limit on one night's expiries.
  (cd "$host" && seconds env ${preload:+LD_PRELOAD="$preload"} "$bin" --max-expiries 100%)
}
best_notice_run() {  # FOLDER BASE [PRELOAD]: the best of five
  local best=999999 t
  for _ in 1 2 3 4 5; do
    t=$(notice_run "$@")
    best=$(awk -v a="$t" -v b="$best" 'BEGIN { print (a < b) ? a : b }')
  done
  echo "$best"
}

echo "netmail: $notices expiry notices, best of 5 runs, on $(stat -f -c %T "$work") ($(df --output=source "$work" | tail -1))"
printf '%-18s %12s %12s %22s\n' folder with_fsync_s no_fsync_s fsync_ms_per_notice
declare -A with without
for base in 0 30000; do
  host="$work/netmail-$base"
  make_notice_host "$host" "$base"
  with[$base]=$(best_notice_run "$host" "$base")
  written=$(( $(ls -f "$host/netmail" | grep -c '\.MSG$') - base ))
  if [ "$written" -ne "$notices" ]; then
    echo "the run wrote $written notices, not $notices" >&2
    exit 1
  fi
  without[$base]=$(best_notice_run "$host" "$base" "$nosync")
  label=$([ "$base" -eq 0 ] && echo "empty" || echo "30,000 messages")
  awk -v l="$label" -v a="${with[$base]}" -v b="${without[$base]}" -v n="$notices" 'BEGIN {
    printf "%-18s %12.3f %12.3f %22.3f\n", l, a, b, (a - b) / n * 1000 }'
  rm -rf "$host"
done
awk -v a="${with[30000]}" -v b="${with[0]}" -v c="${without[30000]}" -v d="${without[0]}" 'BEGIN {
  printf "30,000 messages against empty: %.2fx with fsync, %.2fx without; target within 2x\n",
         a / b, c / d }'

echo
# Skipped, doubled and killed nights (bench/README.md): the default reminder
# and three reminder days, each listed day's reminder once per user.
cmake --build --preset default --target tolvane tolvane-bench-season >/dev/null
for remind in "" 45,14,3; do
  build/bench/tolvane-bench-season --program "$top/build/tolvane" --users 1500 --nights 100 \
    --seed 1 --dir "$work/season${remind:+-remind}" ${remind:+--remind "$remind"} |
    grep -v '^host folder'
  rm -rf "$work/season${remind:+-remind}"
done
