#!/usr/bin/env bash
# Installs the build tools where they are missing, builds tolvane, writes the sample BBS into build/sample-bbs (users dated
# relative to today), laid out as a DOS host's drive C under an emulator,
# runs one night's batch job in its BBS folder, shows every netmail
# message the run wrote, then runs the job a second time that night, which
# sends nothing new.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
# On a fresh machine the build tools come first (as root; otherwise the
# script stops and says what to install).
. tools/packages.sh
install_missing tools/demo.sh build
# The first build takes a while: say so, and let ninja show its progress.
echo "Building tolvane, the sample BBS writer and the message viewer in build/ ..."
cmake --preset default >/dev/null
cmake --build --preset default --target tolvane tolvane-sample-bbs tolvane-msgview
echo
sample=build/sample-bbs
rm -rf "$sample"
build/tolvane-sample-bbs "$sample"
drive_c="$top/$sample/drive_c"
cd "$drive_c/BBS"
echo
echo "\$ cd $sample/drive_c/BBS"
echo "\$ tolvane --drive C=$drive_c"
run_job() {
  status=0
  "$top/build/tolvane" --drive "C=$drive_c" || status=$?
  case $status in
    0) echo "(exit status 0: done)" ;;
    2) echo "(exit status 2: the run finished, but the sysop must act on the messages above)" ;;
    *) echo "(exit status $status)" ;;
  esac
  # Status 2 is what the sample shows on purpose (a user whose level no rule
  # names); only a run that could not be done makes the demo fail.
  [ "$status" -eq 0 ] || [ "$status" -eq 2 ]
}
run_job
echo
shopt -s nullglob
messages=(NETMAIL/*.MSG)
if ((${#messages[@]})); then
  echo "Netmail written:"
  "$top/build/tolvane-msgview" "${messages[@]}"
fi
echo
echo "What was sent is entered in TOLVANE.SNT beside the user file:"
cat TOLVANE.SNT
echo
echo "The same night once more (by hand, or a timer that also ran): nothing is sent twice."
echo "\$ tolvane --drive C=$drive_c"
run_job
again=(NETMAIL/*.MSG)
echo "Netmail messages now: ${#again[@]} (before: ${#messages[@]})"
