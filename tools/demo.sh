#!/usr/bin/env bash
# Builds tolvane, writes the sample BBS into build/sample-bbs (users dated
# relative to today), runs one night's batch job in it and shows every
# netmail message the run wrote.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
# The first build takes a while: say so, and let ninja show its progress.
echo "Building tolvane, the sample BBS writer and the message viewer in build/ ..."
cmake --preset default >/dev/null
cmake --build --preset default --target tolvane tolvane-sample-bbs tolvane-msgview
echo
bbs=build/sample-bbs
rm -rf "$bbs"
build/tolvane-sample-bbs "$bbs"
cd "$bbs"
echo
echo "\$ tolvane        (in $bbs)"
status=0
"$top/build/tolvane" || status=$?
echo "(exit status $status)"
echo
shopt -s nullglob
messages=(netmail/*.MSG)
if ((${#messages[@]})); then
  echo "Netmail written:"
  "$top/build/tolvane-msgview" "${messages[@]}"
fi
exit "$status"
