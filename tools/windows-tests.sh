#!/usr/bin/env bash
# The Windows build's tests, under Wine: builds the Windows programs (the
# windows preset) and, as the reference, the Linux ones (the default
# preset); runs the unit tests cross-built, then the same nights through
# both builds and compares what they leave: the stored messages byte for
# byte apart from the time of day, the user file and the ledger byte for
# byte, the console's lines apart from their CR LF ends, their code page and
# the way each system writes a path. Needs g++-mingw-w64-x86-64-posix, wine,
# wine64, faketime and python3 (which holds the run lock from outside).
#
# Every Wine start costs a second or more, the first (making the Wine
# folder) many: the cases are few, and each is one start.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

wine=$(command -v wine64 || true)
[ -n "$wine" ] || [ ! -x /usr/lib/wine/wine64 ] || wine=/usr/lib/wine/wine64
[ -n "$wine" ] || wine=$(command -v wine)
wineserver=$(command -v wineserver || true)
[ -n "$wineserver" ] || wineserver=/usr/lib/wine/wineserver

echo "== building the Windows programs (build-windows/) and the Linux reference (build/)"
cmake --workflow --preset windows >/dev/null
cmake --preset default >/dev/null
cmake --build --preset default --target tolvane tolvane-os2 tolvane-sample-bbs >/dev/null

work=$(mktemp -d /tmp/tolvane-windows-XXXXXX)
cleanup() {
  "$wineserver" -k 2>/dev/null || true
  [ -n "${KEEP:-}" ] || rm -rf "$work"; echo "kept $work"
}
trap cleanup EXIT

# A Wine folder of its own, made once, without the .NET and HTML engines
# nobody here needs. faketime must not fake the files' times: Wine would
# take its folder for outdated and make it afresh, at every start.
export WINEPREFIX=$work/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" NO_FAKE_STAT=1
export LC_ALL=C.UTF-8 TZ=UTC
echo "== making a Wine folder"
"$wine" wineboot -i >/dev/null 2>&1
"$wineserver" -w

echo "== unit tests under Wine"
ctest --preset windows

night='2026-03-10 08:00:00'
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# The path of this system as Wine's Windows programs see it (Z: is /).
windows_path() { printf 'Z:%s' "${1//\//\\}"; }

# run_linux CASE-FOLDER PROGRAM ARGS...: one night, in the BBS folder, under
# the fixed date; the output in CASE-FOLDER/{out,err,status}.
run_linux() {
  local dir=$1 program=$2
  shift 2
  (cd "$dir/drive_c/BBS" &&
    faketime "$night" "$top/build/$program" "$@" >"$dir/out" 2>"$dir/err"; echo $? >"$dir/status") || true
}

# run_windows CASE-FOLDER BBS-FOLDER PROGRAM ARGS...: the same through Wine,
# with a wineserver of its own started under the fixed date.
run_windows() {
  local dir=$1 bbs=$2 program=$3
  shift 3
  "$wineserver" -k 2>/dev/null || true
  "$wineserver" -w 2>/dev/null || true
  (cd "$bbs" &&
    faketime "$night" "$wine" "$top/build-windows/$program.exe" "$@" >"$dir/out" 2>"$dir/err"
    echo $? >"$dir/status") || true
}

# A sample host for a case: the same files for both builds.
sample() {
  local name=$1
  shift
  faketime "$night" build/tolvane-sample-bbs "$@" "$work/sample-$name" >/dev/null
  cp -a "$work/sample-$name" "$work/linux-$name"
  cp -a "$work/sample-$name" "$work/windows-$name"
}

# Console text of the Windows run as the Linux run gives it: every line
# must end in CR LF; without the CR, from code page 437 to UTF-8, and with
# the host's folder written as on Linux.
as_linux_text() {
  local file=$1 windows_root=$2 linux_root=$3
  if [ -s "$file" ] && grep -qv $'\r$' "$file"; then
    echo "(a line without CR LF)"
  fi
  local text
  text=$(tr -d '\r' <"$file" | iconv -f CP437 -t UTF-8)
  text=${text//"$windows_root"/"$linux_root"}
  text=${text//"${windows_root//\\//}"/"$linux_root"}  # the same, written with "/"
  [ -z "$text" ] || printf '%s\n' "$text"
}

# The run's own notice of a run started as root (this may be CI's root) is
# Linux's alone.
without_root_notice() { grep -v ': started as root; ' "$1" || true; }

compare_console() {
  local case=$1 linux=$2 windows=$3 windows_root=$4 linux_root=$5
  [ "$(cat "$linux/status")" = "$(cat "$windows/status")" ] ||
    fail "$case: exit status $(cat "$windows/status") on Windows, $(cat "$linux/status") on Linux"
  for stream in out err; do
    diff -u <(without_root_notice "$linux/$stream") \
      <(as_linux_text "$windows/$stream" "$windows_root" "$linux_root") >"$work/diff" ||
      fail "$case: standard $stream differs:"$'\n'"$(cat "$work/diff")"
  done
}

# A stored message: bytes 156 to 163 (counting from 1) are the time of day
# of its date field, the one thing that may differ.
same_message() {
  { cmp -l "$1" "$2" 2>/dev/null || true; } | awk '$1 < 156 || $1 > 163 { bad = 1 } END { exit bad }' &&
    [ "$(stat -c %s "$1")" = "$(stat -c %s "$2")" ]
}

# The files a run left in the BBS folder.
compare_files() {
  local case=$1 linux=$2 windows=$3
  local listed_linux listed_windows
  listed_linux=$(cd "$linux" && find . -type f | sort)
  listed_windows=$(cd "$windows" && find . -type f | sort)
  [ "$listed_linux" = "$listed_windows" ] ||
    fail "$case: files differ:"$'\n'"$(diff <(echo "$listed_linux") <(echo "$listed_windows"))"
  local file
  while read -r file; do
    [ -f "$windows/$file" ] || continue
    case $file in
      *.MSG) same_message "$linux/$file" "$windows/$file" || fail "$case: $file differs" ;;
      *.log) ;;  # compared by compare_log
      *) cmp -s "$linux/$file" "$windows/$file" || fail "$case: $file differs" ;;
    esac
  done <<<"$listed_linux"
}

# The log: the same lines apart from the time of day and the paths.
compare_log() {
  local case=$1 linux=$2 windows=$3 windows_root=$4 linux_root=$5
  local text
  text=$(<"$windows")
  text=${text//"$windows_root"/"$linux_root"}
  text=${text//"${windows_root//\\//}"/"$linux_root"}  # the same, written with "/"
  diff -u <(sed 's/^\([0-9-]*\) [0-9:]* /\1 T /' "$linux") \
    <(printf '%s\n' "$text" | sed 's/^\([0-9-]*\) [0-9:]* /\1 T /') >"$work/diff" ||
    fail "$case: the log differs:"$'\n'"$(cat "$work/diff")"
}

message_count() { find "$1" -name '*.MSG' | wc -l; }

echo "== the worked example: a DOS host mapped with --drive, a log, and the same night again"
sample example
lin=$work/linux-example win=$work/windows-example
win_c=$(windows_path "$win/drive_c")
run_linux "$lin" tolvane --drive "C=$lin/drive_c" --log run.log
run_windows "$win" "$win/drive_c/BBS" tolvane --drive "C=$win_c" --log 'run.log'
compare_console example "$lin" "$win" "$win_c" "$lin/drive_c"
compare_files example "$lin/drive_c" "$win/drive_c"
compare_log example "$lin/drive_c/BBS/run.log" "$win/drive_c/BBS/run.log" "$win_c" "$lin/drive_c"
[ "$(message_count "$win/drive_c")" = 3 ] || fail "example: $(message_count "$win/drive_c") messages, not 3"
grep -q $'^reminder 2026-03-10 record 1 "Kara Vell"' "$win/drive_c/BBS/TOLVANE.SNT" ||
  fail "example: the ledger lacks the reminder"
run_linux "$lin" tolvane --drive "C=$lin/drive_c"
run_windows "$win" "$win/drive_c/BBS" tolvane --drive "C=$win_c"
compare_console "second night" "$lin" "$win" "$win_c" "$lin/drive_c"
compare_files "second night" "$lin/drive_c" "$win/drive_c"
[ "$(message_count "$win/drive_c")" = 3 ] || fail "second night: sent again"

echo "== a DOS host on Wine's own drive C:, without --drive; numbering after 7.MSG"
sample native
lin=$work/linux-native
native=$WINEPREFIX/drive_c/BBS
rm -rf "$native"
cp -a "$work/sample-native/drive_c/BBS" "$native"
for dir in "$lin/drive_c/BBS" "$native"; do
  printf 'older message' >"$dir/NETMAIL/7.MSG"
  printf 'not a message' >"$dir/NETMAIL/12.txt"
done
run_linux "$lin" tolvane --drive "C=$lin/drive_c"
run_windows "$work/windows-native" "$native" tolvane
compare_console "drive C:" "$lin" "$work/windows-native" "C:" "$lin/drive_c"
compare_files "drive C:" "$lin/drive_c/BBS" "$native"
for n in 8 9 10; do
  [ -f "$native/NETMAIL/$n.MSG" ] || fail "drive C:: no $n.MSG after 7.MSG"
done

echo "== the OS/2 host, a preview, and a --drive folder that is not there"
sample os2 --os2
lin=$work/linux-os2 win=$work/windows-os2
win_c=$(windows_path "$win/drive_c")
run_linux "$lin" tolvane-os2 --drive "C=$lin/drive_c" --dry-run --days 3
run_windows "$win" "$win/drive_c/BBS" tolvane-os2 --drive "C=$win_c" --dry-run --days 3
compare_console "OS/2 preview" "$lin" "$win" "$win_c" "$lin/drive_c"
compare_files "OS/2 preview" "$lin/drive_c" "$win/drive_c"
run_linux "$lin" tolvane-os2 --drive "C=$lin/missing"
run_windows "$win" "$win/drive_c/BBS" tolvane-os2 --drive "C=$win_c\\missing"
[ "$(cat "$win/status")" = 1 ] && grep -q -- '--drive C=.*missing: no such folder' "$win/err" ||
  fail "missing drive folder: status $(cat "$win/status"), $(cat "$win/err")"
[ "$(cat "$lin/status")" = "$(cat "$win/status")" ] || fail "missing drive folder: statuses differ"

echo "== the run lock held by another run"
sample locked
lin=$work/linux-locked win=$work/windows-locked
win_c=$(windows_path "$win/drive_c")
# A lock on byte 2^32 of the user file, as a run takes it; Wine takes
# Windows' locks as POSIX record locks too, so a Linux process holds it.
hold_lock() {
  python3 -c '
import fcntl, sys, time
f = open(sys.argv[1], "r+b")
fcntl.lockf(f, fcntl.LOCK_EX | fcntl.LOCK_NB, 1, 1 << 32)
print("held", flush=True)
time.sleep(60)' "$1"
}
coproc LOCK { hold_lock "$lin/drive_c/BBS/USERS.BBS"; }
read -r _ <&"${LOCK[0]}"
run_linux "$lin" tolvane --drive "C=$lin/drive_c"
kill "$LOCK_PID"
wait "$LOCK_PID" 2>/dev/null || true
coproc LOCK { hold_lock "$win/drive_c/BBS/USERS.BBS"; }
read -r _ <&"${LOCK[0]}"
run_windows "$win" "$win/drive_c/BBS" tolvane --drive "C=$win_c"
kill "$LOCK_PID"
wait "$LOCK_PID" 2>/dev/null || true
compare_console "run lock" "$lin" "$win" "$win_c" "$lin/drive_c"
compare_files "run lock" "$lin/drive_c" "$win/drive_c"
[ "$(cat "$win/status")" = 1 ] || fail "run lock: the second run was not refused"
[ "$(message_count "$win/drive_c")" = 0 ] || fail "run lock: messages written"

if ((failures)); then
  echo "$failures Windows case(s) failed"
  exit 1
fi
echo "All Windows cases passed."
