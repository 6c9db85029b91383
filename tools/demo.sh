#!/usr/bin/env bash
# Builds tolvane, writes the sample BBS into build/sample-bbs (users dated
# relative to today), laid out as a DOS host's drive C under an emulator,
# runs one night's batch job in its BBS folder and shows every netmail
# message the run wrote.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
cmake --preset default >/dev/null
cmake --build --preset default --target tolvane tolvane-sample-bbs tolvane-msgview >/dev/null
sample=build/sample-bbs
rm -rf "$sample"
build/tolvane-sample-bbs "$sample"
drive_c="$top/$sample/drive_c"
cd "$drive_c/BBS"
echo
echo "\$ cd $sample/drive_c/BBS"
echo "\$ tolvane --drive C=$drive_c"
status=0
"$top/build/tolvane" --drive "C=$drive_c" || status=$?
echo "(exit status $status)"
echo
shopt -s nullglob
messages=(NETMAIL/*.MSG)
if ((${#messages[@]})); then
  echo "Netmail written:"
  "$top/build/tolvane-msgview" "${messages[@]}"
fi
exit "$status"
