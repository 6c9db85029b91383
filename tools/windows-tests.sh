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
  [ -z "$text" ] || printf '%s\n' "$text" | tr '\\' /
}

# The run's own notice of a run started as root (this may be CI's root) is
# Linux's alone. Each system writes its paths with its own separator: "\"
# is read as "/" on both sides.
without_root_notice() { { grep -v ': started as root; ' "$1" || true; } | tr '\\' /; }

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
  diff -u <(sed 's/^\([0-9-]*\) [0-9:]* /\1 T /' "$linux" | tr '\\' /) \
    <(printf '%s\n' "$text" | sed 's/^\([0-9-]*\) [0-9:]* /\1 T /' | tr '\\' /) >"$work/diff" ||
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
# The holder's process id is kept: bash forgets LOCK_PID once it has seen
# the holder end, which may be before "wait".
coproc LOCK { hold_lock "$lin/drive_c/BBS/USERS.BBS"; }
holder=$LOCK_PID
read -r _ <&"${LOCK[0]}"
run_linux "$lin" tolvane --drive "C=$lin/drive_c"
kill "$holder"
wait "$holder" 2>/dev/null || true
coproc LOCK { hold_lock "$win/drive_c/BBS/USERS.BBS"; }
holder=$LOCK_PID
read -r _ <&"${LOCK[0]}"
run_windows "$win" "$win/drive_c/BBS" tolvane --drive "C=$win_c"
kill "$holder"
wait "$holder" 2>/dev/null || true
compare_console "run lock" "$lin" "$win" "$win_c" "$lin/drive_c"
compare_files "run lock" "$lin/drive_c" "$win/drive_c"
[ "$(cat "$win/status")" = 1 ] || fail "run lock: the second run was not refused"
[ "$(message_count "$win/drive_c")" = 0 ] || fail "run lock: messages written"

# ---- Drive letters, DOSBox mounts and paths as Windows writes them ----
# Wine's own C:\BBS (the native case's) stands for a real C:\BBS beside the
# DOSBox folder that the host really uses.

# Every line of a Windows run's standard error holds none of "/" in a path.
no_slash_paths() {
  ! grep -q 'Z:[^ ]*/' "$1" || fail "$2: a path written with /: $(cat "$1")"
}

echo "== a DOS host in a DOSBox folder without --drive and no C:\\BBS: the option to give"
sample unmapped
lin=$work/linux-unmapped win=$work/windows-unmapped
win_c=$(windows_path "$win/drive_c")
mv "$native" "$native.away"
run_linux "$lin" tolvane
run_windows "$win" "$win/drive_c/BBS" tolvane
mv "$native.away" "$native"
[ "$(cat "$win/status")" = 1 ] && [ "$(cat "$lin/status")" = 1 ] ||
  fail "unmapped drive: status $(cat "$win/status") on Windows, $(cat "$lin/status") on Linux"
grep -qF -- "run with --drive C=$win_c (the current folder looks like C:\\BBS)" "$win/err" ||
  fail "unmapped drive: no --drive C=$win_c in: $(cat "$win/err")"
grep -qF -- "run with --drive C=$lin/drive_c (the current folder looks like C:\\BBS)" "$lin/err" ||
  fail "unmapped drive (Linux): $(cat "$lin/err")"
compare_files "unmapped drive" "$work/sample-unmapped/drive_c" "$win/drive_c"

echo "== a DOSBox configuration mounts the drive: refused even beside a real C:\\BBS"
sample mounted
lin=$work/linux-mounted win=$work/windows-mounted
win_c=$(windows_path "$win/drive_c")
[ -d "$native" ] || fail "DOSBox mount: Wine's C:\\BBS is missing"
# Beside the host, above the BBS folder, with a relative path and an option.
printf '[sdl]\r\nfullscreen=false\r\n\r\n[autoexec]\r\n@echo off\r\nmount C "drive_c" -t dir\r\nC:\r\n' \
  >"$win/dosbox-0.74-3.conf"
before=$(find "$native" -type f | sort | xargs md5sum)
run_windows "$win" "$win/drive_c/BBS" tolvane
[ "$(cat "$win/status")" = 1 ] || fail "DOSBox mount: status $(cat "$win/status")"
grep -qF -- "DOSBox mounts $win_c, which holds the current folder, as drive C: (line 6 of $(windows_path "$win")\\dosbox-0.74-3.conf): run with --drive C=$win_c, or with --drive C=C:\\ if the Windows drive C: is meant" "$win/err" ||
  fail "DOSBox mount: $(cat "$win/err")"
[ "$before" = "$(find "$native" -type f | sort | xargs md5sum)" ] || fail "DOSBox mount: C:\\BBS touched"
compare_files "DOSBox mount" "$work/sample-mounted/drive_c" "$win/drive_c"
# The option it names gives Linux's night, every path written with "\".
run_linux "$lin" tolvane --drive "C=$lin/drive_c" --log run.log
run_windows "$win" "$win/drive_c/BBS" tolvane --drive "C=$win_c" --log run.log
compare_console "DOSBox mount, --drive" "$lin" "$win" "$win_c" "$lin/drive_c"
compare_files "DOSBox mount, --drive" "$lin/drive_c" "$win/drive_c"
compare_log "DOSBox mount, --drive" "$lin/drive_c/BBS/run.log" "$win/drive_c/BBS/run.log" "$win_c" "$lin/drive_c"
no_slash_paths "$win/err" "DOSBox mount, --drive"
! grep -q 'Z:[^ ]*/' "$win/drive_c/BBS/run.log" || fail "DOSBox mount: the log has a path with /"
# --drive C=C:\ says the real drive is meant.
run_windows "$work/windows-native" "$win/drive_c/BBS" tolvane '--drive' 'C=C:\'
[ "$(cat "$work/windows-native/status")" != 1 ] ||
  fail "--drive C=C:\\: refused: $(cat "$work/windows-native/err")"
# The same mount in the account's own DOSBox folder.
rm "$win/dosbox-0.74-3.conf"
local_app=$("$wine" cmd /c echo '%LOCALAPPDATA%' 2>/dev/null | tr -d '\r')
own=$(WINEDEBUG=-all winepath -u "$local_app" 2>/dev/null || true)
if [ -n "$own" ]; then
  mkdir -p "$own/DOSBox"
  printf '[autoexec]\nmount c %s\n' "$win_c" >"$own/DOSBox/dosbox-0.74-3.conf"
  run_windows "$win" "$win/drive_c/BBS" tolvane
  rm -r "$own/DOSBox"
  [ "$(cat "$win/status")" = 1 ] && grep -qF -- "run with --drive C=$win_c, or" "$win/err" ||
    fail "DOSBox mount in %LOCALAPPDATA%: $(cat "$win/status") $(cat "$win/err")"
else
  fail "DOSBox mount: %LOCALAPPDATA% not found"
fi

echo "== started in another folder: the rule file's hint as a cmd line with the options"
sample elsewhere
lin=$work/linux-elsewhere win=$work/windows-elsewhere
win_c=$(windows_path "$win/drive_c")
run_windows "$win" "$win" tolvane --drive 'C=drive_c' -n 'drive_c\BBS\CONFIG.DAT'
[ "$(cat "$win/status")" = 1 ] &&
  grep -qF -- "run it there: (cd /d \"$win_c\\BBS\" && " "$win/err" &&
  grep -qF -- "tolvane.exe --drive C=$win_c -n)" "$win/err" ||
  fail "rule file hint: $(cat "$win/err")"

echo "== DOSBox running: the note to RESCAN after a run that wrote netmail"
sample rescan
win=$work/windows-rescan
win_c=$(windows_path "$win/drive_c")
printf '#include <windows.h>\nint main() { Sleep(60000); return 0; }\n' >"$work/standin.cc"
x86_64-w64-mingw32-g++-posix -O0 -static -o "$work/dosbox.exe" "$work/standin.cc"
"$wineserver" -k 2>/dev/null || true
"$wineserver" -w 2>/dev/null || true
faketime "$night" "$wine" "$work/dosbox.exe" >/dev/null 2>&1 &
standin=$!
sleep 3
(cd "$win/drive_c/BBS" &&
  faketime "$night" "$wine" "$top/build-windows/tolvane.exe" --drive "C=$win_c" >"$win/out" 2>"$win/err"
  echo $? >"$win/status") || true
kill "$standin" 2>/dev/null || true
"$wineserver" -k 2>/dev/null || true
grep -q '^tolvane: DOSBox is running: it lists a folder once and does not see the 3 new netmail messages until the BBS runs RESCAN; the BBS.s nightly batch must run RESCAN before its mailer'$'\r''$' "$win/err" ||
  fail "RESCAN note: $(cat "$win/err")"
# ---- end of drive letters, DOSBox mounts and paths ----

if ((failures)); then
  echo "$failures Windows case(s) failed"
  exit 1
fi
echo "All Windows cases passed."
