#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan + UBSan) and runs each for a
# bounded time, starting from its seed corpus in tests/fuzz/corpus/. Inputs
# that once crashed a target are kept in tests/fuzz/regressions/<target>/
# and are run first. A crash fails the script and leaves its input in
# build-fuzz/artifacts/.
#
# Usage: tools/run-fuzzers.sh [SECONDS-PER-TARGET]   (default 12)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
seconds=${1:-12}
cmake --workflow --preset fuzz >/dev/null
artifacts=build-fuzz/artifacts
mkdir -p "$artifacts"
for target in expiry_parse record_step rule_file key_decoder msg_name rule_editor host_config notice ledger \
    template; do
  binary=build-fuzz/tests/fuzz/fuzz_$target
  if [ -d "tests/fuzz/regressions/$target" ]; then
    "$binary" tests/fuzz/regressions/$target/* >/dev/null 2>&1 || {
      echo "fuzz_$target: a kept regression input fails again"; exit 1; }
  fi
  work=$(mktemp -d /tmp/tolvane-fuzz-XXXXXX)
  cp tests/fuzz/corpus/$target/* "$work/"
  echo "== fuzz_$target for ${seconds}s"
  if ! "$binary" "$work" -max_total_time="$seconds" -timeout=5 -rss_limit_mb=2048 \
        -artifact_prefix="$artifacts/$target-" -print_final_stats=1 2>"$work.log"; then
    tail -40 "$work.log"
    rm -rf "$work" "$work.log"
    exit 1
  fi
  grep -E "stat::number_of_executed_units|stat::peak_rss_mb" "$work.log" | tr '\n' ' '
  echo
  rm -rf "$work" "$work.log"
done
echo "fuzzing found nothing"
