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
cmake --build --preset default --target tolvane tolvane-os2 tolvane-sample-bbs tolvane-msgview >/dev/null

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

# A sample host for a case: the same files for both builds. Its dates are
# set from SAMPLE_DAY's point of view (the night unless given).
sample() {
  local name=$1
  shift
  faketime "${SAMPLE_DAY:-$night}" build/tolvane-sample-bbs "$@" "$work/sample-$name" >/dev/null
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
      # The user file's identity is the system's own numbering of files.
      */TOLVANE.SNT | TOLVANE.SNT)
        cmp -s <(grep -v '^# identity of the user file: ' "$linux/$file") \
          <(grep -v '^# identity of the user file: ' "$windows/$file") ||
          fail "$case: $file differs" ;;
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

echo "== the board's own texts, reminder days, the sysop's report; --list, --list --csv, --check-texts"
# Made 31 days before the night: Kara Vell's date is 14 days ahead. The
# reminder text is saved in code page 437, the expiry text with CR LF ends,
# a final Ctrl-Z and a name in lower case, as Windows editors leave them.
SAMPLE_DAY='2026-02-07 08:00:00' sample texts
lin=$work/linux-texts win=$work/windows-texts
win_c=$(windows_path "$win/drive_c")
for dir in "$lin" "$win"; do
  iconv -f UTF-8 -t CP437 "$work/sample-texts/drive_c/BBS/REMIND.TXT" >"$dir/drive_c/BBS/REMIND.TXT"
  printf 'Subject: Stufe @LEVEL@ f\x81r @NAME@\r\nAbgelaufen am @EXPIRY@ (@DATE@), Gr\x81\xe1e von @SYSOP@ @@ @SYSTEM@\r\n\x1a' \
    >"$dir/drive_c/BBS/expired.txt"
done
# Four runs in one Wine start, through cmd as a sysop types them (the days'
# commas included): the read-only ones first, while Jürgen Weiß is still
# listed, then the night. cmd's own redirection gives each run its files.
runs=(list csv check night)
declare -A given=([list]='--list --remind 45,14,3' [csv]='--list --csv --remind 45,14,3'
  [check]='--check-texts' [night]='--remind 45,14,3 --report-to-sysop --log run.log')
for what in "${runs[@]}"; do mkdir -p "$lin/$what" "$win/$what"; done
(cd "$lin/drive_c/BBS" && for what in "${runs[@]}"; do
  # shellcheck disable=SC2086 # the options as cmd splits them
  faketime "$night" "$top/build/tolvane" --drive "C=$lin/drive_c" ${given[$what]} \
    >"$lin/$what/out" 2>"$lin/$what/err"
  echo $? >"$lin/$what/status"
done) || true
{
  program=$(windows_path "$top/build-windows/tolvane.exe")
  for what in "${runs[@]}"; do
    at=$(windows_path "$win/$what")
    printf '"%s" --drive "C=%s" %s >"%s\\out" 2>"%s\\err"\r\n' "$program" "$win_c" "${given[$what]}" "$at" "$at"
    printf '>"%s\\status" echo %%errorlevel%%\r\n' "$at"
  done
} >"$work/texts.bat"
"$wineserver" -k 2>/dev/null || true
"$wineserver" -w 2>/dev/null || true
(cd "$win/drive_c/BBS" &&
  faketime "$night" "$wine" cmd /c "$(windows_path "$work/texts.bat")" >/dev/null 2>&1) || true
for what in "${runs[@]}"; do
  [ -f "$win/$what/status" ] && sed -i 's/[ \r]//g' "$win/$what/status" || echo none >"$win/$what/status"
done
compare_console "texts night" "$lin/night" "$win/night" "$win_c" "$lin/drive_c"
compare_files "texts night" "$lin/drive_c" "$win/drive_c"
compare_log "texts night" "$lin/drive_c/BBS/run.log" "$win/drive_c/BBS/run.log" "$win_c" "$lin/drive_c"
grep -q '^reminder-14 2026-03-10 record 1 "Kara Vell"' "$win/drive_c/BBS/TOLVANE.SNT" ||
  fail "texts night: the ledger lacks reminder-14"
grep -q '^report 2026-03-10' "$win/drive_c/BBS/TOLVANE.SNT" ||
  fail "texts night: the ledger lacks the report"
# The messages carry the templates' code page 437 bytes ("läuft", "für").
LC_ALL=C grep -lq $'Registrierung l\x84uft in 14 Tagen' "$win/drive_c/BBS/NETMAIL/"*.MSG ||
  fail "texts night: no reminder from REMIND.TXT"
LC_ALL=C grep -lq $'f\x81r Mads Holm' "$win/drive_c/BBS/NETMAIL/"*.MSG ||
  fail "texts night: no expiry notice from expired.txt"
compare_console "--list" "$lin/list" "$win/list" "$win_c" "$lin/drive_c"
compare_console "--check-texts" "$lin/check" "$win/check" "$win_c" "$lin/drive_c"
grep -q '14-day reminder tonight' "$lin/list/out" || fail "--list: no 14-day reminder: $(cat "$lin/list/out")"
grep -q 'l.uft in' "$lin/check/out" || fail "--check-texts: no reminder shown: $(cat "$lin/check/out")"
# The CSV is UTF-8 with CR LF ends, as written on every system: no code
# page, no second CR.
cmp -s "$lin/csv/out" "$win/csv/out" ||
  fail "--list --csv: the bytes differ:"$'\n'"$(diff <(od -c "$lin/csv/out") <(od -c "$win/csv/out") | head -20)"
# 2: Lin Sorensen's level has no rule, as the preview would say.
[ "$(cat "$win/csv/status")" = 2 ] && [ "$(cat "$lin/csv/status")" = 2 ] ||
  fail "--list --csv: status $(cat "$win/csv/status") on Windows, $(cat "$lin/csv/status") on Linux"
head -1 "$win/csv/out" | grep -q $'^record,name,level,expiry,days_left,next\r$' ||
  fail "--list --csv: no header row with CR LF: $(head -1 "$win/csv/out" | od -c | head -3)"
grep -q $'J\xc3\xbcrgen Wei\xc3\x9f' "$win/csv/out" || fail "--list --csv: no Jürgen Weiß in UTF-8"
! grep -q $'\r\r' "$win/csv/out" || fail "--list --csv: a doubled CR"
! grep -qv $'\r$' "$win/csv/out" || fail "--list --csv: a line without CR LF"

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

# ---- The console under Wine: the editor's keys, the viewer's text, the
# window of a double click, a deep BBS folder. Wine's console in a tmux
# window sends keys as key codes, as the console host without
# virtual-terminal input does. ----

# One tmux window of 80 x 25 on a server of its own, running COMMAND.
tmux_wine() { tmux -L tolvane-wine -f /dev/null "$@"; }
in_tmux() {
  tmux_wine kill-server 2>/dev/null || true
  local i
  for i in 1 2 3 4 5; do  # the last server may still be on its way out
    tmux_wine new-session -d -s w -x 80 -y 25 "$1" 2>/dev/null && return 0
    sleep 1
  done
  fail "tmux could not start: $1"
}
press() { tmux_wine send-keys -t w "$@" 2>/dev/null || true; }
screen_of() { tmux_wine capture-pane -p -t w 2>/dev/null || true; }
# wait_for SECONDS TEST...: until the command TEST succeeds.
wait_for() {
  local tenths=$(($1 * 10)) i
  shift
  for ((i = 0; i < tenths; i++)); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}
shows() { screen_of | grep -qF -- "$1"; }
fresh_wineserver() {
  "$wineserver" -k 2>/dev/null || true
  "$wineserver" -w 2>/dev/null || true
}

# The same keys to the Linux editor and to the Windows one under Wine: the
# picture after the save must be the same, row for row (a row broken at
# column 80 would show), and so must the rule file.
editor_under_wine() {
  echo "== the rule editor under Wine's console: open, move, change, save with F2, leave with ESC"
  sample editor
  local lin=$work/linux-editor/drive_c/BBS win=$work/windows-editor/drive_c/BBS key
  local keys=(Down Down Right Tab Tab + F2)
  in_tmux "cd '$lin' && '$top/build/tolvane' /C; echo \$? >'$lin/../status'; sleep 60"
  wait_for 10 shows "Vostrel Tolvane version" || fail "editor: the Linux editor did not start"
  for key in "${keys[@]}"; do press "$key"; sleep 0.2; done
  wait_for 10 shows "Saved to" || fail "editor: F2 did not save on Linux"
  local linux_screen
  linux_screen=$(screen_of)
  press Escape
  wait_for 10 test -s "$lin/../status" || fail "editor: the Linux editor did not end"

  fresh_wineserver
  in_tmux "cd '$win' && '$wine' '$top/build-windows/tolvane.exe' /C; echo \$? >'$win/../status'; sleep 60"
  wait_for 90 shows "Vostrel Tolvane version" ||
    fail "editor: the Windows editor did not start under Wine:"$'\n'"$(screen_of)"
  for key in "${keys[@]}"; do press "$key"; sleep 0.3; done
  wait_for 20 test "$(screen_of)" = "$linux_screen" ||
    fail "editor: the picture under Wine differs:"$'\n'"$(diff <(echo "$linux_screen") <(screen_of))"
  press Escape
  wait_for 30 test -s "$win/../status" || fail "editor: ESC did not leave the editor under Wine"
  [ "$(cat "$win/../status" 2>/dev/null)" = 0 ] || fail "editor: status $(cat "$win/../status" 2>/dev/null)"
  cmp -s "$lin/TOLVANE.CFG" "$work/sample-editor/drive_c/BBS/TOLVANE.CFG" &&
    fail "editor: the keys changed nothing on Linux"
  cmp -s "$lin/TOLVANE.CFG" "$win/TOLVANE.CFG" || fail "editor: the saved rule files differ"
  tmux_wine kill-server 2>/dev/null || true
}

# The viewer expands its own wildcards, in number order; its text is in the
# console's code page when redirected.
viewer_under_wine() {
  echo "== the viewer under Wine: NETMAIL\\*.MSG in number order, no match, code page 1252"
  local dir=$work/viewer
  mkdir -p "$dir/NETMAIL"
  cp "$work/linux-example/drive_c/BBS/NETMAIL/"*.MSG "$dir/NETMAIL/" 2>/dev/null ||
    cp "$(find "$work/linux-example/drive_c" -name '*.MSG' | head -1)" "$dir/NETMAIL/1.MSG"
  local first
  first=$(find "$dir/NETMAIL" -name '*.MSG' | sort | head -1)
  cp "$first" "$dir/NETMAIL/10.MSG"
  cp "$first" "$dir/NETMAIL/9.msg"
  printf 'not a message' >"$dir/NETMAIL/12.txt"
  local ordered
  ordered=$(cd "$dir" && ls NETMAIL | grep -i '\.msg$' | sort -n)
  (cd "$dir" && "$top/build/tolvane-msgview" $(printf 'NETMAIL/%s ' $ordered) >linux.out 2>&1)
  fresh_wineserver
  (cd "$dir" && "$wine" "$top/build-windows/tolvane-msgview.exe" 'NETMAIL\*.MSG' >windows.out 2>&1
    echo $? >windows.status) || true
  grep -qv $'\r$' "$dir/windows.out" && fail "viewer: a line without CR LF"
  diff -u "$dir/linux.out" <(tr -d '\r' <"$dir/windows.out" | iconv -f CP437 -t UTF-8 |
    sed 's|^==> NETMAIL\\|==> NETMAIL/|') >"$work/diff" ||
    fail "viewer: NETMAIL\\*.MSG differs from the Linux viewer's files in number order:"$'\n'"$(cat "$work/diff")"
  [ "$(cat "$dir/windows.status")" = 0 ] || fail "viewer: status $(cat "$dir/windows.status")"
  (cd "$dir" && "$wine" "$top/build-windows/tolvane-msgview.exe" 'NETMAIL\*.PKT' >none.out 2>&1
    echo $? >none.status) || true
  [ "$(cat "$dir/none.status")" = 1 ] && [ "$(tr -d '\r' <"$dir/none.out")" = \
    'tolvane-msgview: NETMAIL\*.PKT: no file matches' ] ||
    fail "viewer: a pattern matching nothing: status $(cat "$dir/none.status"), $(cat "$dir/none.out")"
  # In a console window whose code page is 1252, redirected: the names (a
  # "Jürgen Weiß" among them) in that code page, not in code page 437 and
  # not in UTF-8, whatever the locale's variables say.
  local jurgen
  jurgen=$(cd "$dir/NETMAIL" && LC_ALL=C grep -l 'J.rgen' *.MSG | head -1)
  [ -n "$jurgen" ] || fail "viewer: no message to Jürgen Weiß in the sample"
  rm -f "$dir/cp1252.out"
  in_tmux "cd '$dir' && LANG= '$wine' cmd /c 'chcp 1252 >nul & $(windows_path "$top/build-windows/tolvane-msgview.exe") NETMAIL\\$jurgen >cp1252.out'; sleep 60"
  wait_for 60 test -s "$dir/cp1252.out" || fail "viewer: nothing written in code page 1252"
  sleep 1
  diff <(cd "$dir" && "$top/build/tolvane-msgview" "NETMAIL/$jurgen") \
    <(tr -d '\r' <"$dir/cp1252.out" | iconv -f CP1252 -t UTF-8 | sed 's|^==> NETMAIL\\|==> NETMAIL/|') \
    >"$work/diff" ||
    fail "viewer: code page 1252 differs:"$'\n'"$(cat "$work/diff")"
  tmux_wine kill-server 2>/dev/null || true
}

# Started with arguments on a console of its own and ending with an error,
# the program does not wait for a key; started alone (a double click), it
# does, and a key ends it.
no_wait_with_arguments() {
  echo "== a failed run on a console of its own: waits only when started without arguments"
  local dir=$work/window
  mkdir -p "$dir"
  fresh_wineserver
  in_tmux "cd '$dir' && '$wine' '$top/build-windows/tolvane.exe' --drive 'C=$(windows_path "$dir")' >/dev/null; echo \$? >args.status; '$wine' '$top/build-windows/tolvane.exe'; echo \$? >alone.status; sleep 60"
  # Well within the wait of 60 seconds it would otherwise take.
  wait_for 40 test -s "$dir/args.status" || fail "no wait: a run with arguments waited for a key"
  [ "$(cat "$dir/args.status" 2>/dev/null)" = 1 ] || fail "no wait: status $(cat "$dir/args.status" 2>/dev/null)"
  wait_for 40 shows "Press a key to close this window" ||
    fail "a run without arguments does not wait:"$'\n'"$(screen_of)"
  [ ! -s "$dir/alone.status" ] || fail "a run without arguments ended without a key"
  press x
  wait_for 10 test -s "$dir/alone.status" || fail "a key does not end the wait"
  tmux_wine kill-server 2>/dev/null || true
}

# A BBS folder deeper than 260 characters, read and written through paths
# of that length (the manifest's longPathAware). Wine, like cmd, cannot
# start a program in such a folder, so the run starts in a short one that
# holds the rule file and is given the deep CONFIG.DAT.
deep_bbs_folder() {
  echo "== a BBS folder deeper than 260 characters"
  sample deep
  local name=a-folder-name-of-forty-characters-00000 n deep_c=$work/windows-deep/deep
  for n in 1 2 3 4 5 6 7; do deep_c+=/$name$n; done
  local lin=$work/linux-deep win=$work/windows-deep
  mkdir -p "$deep_c"
  mv "$win/drive_c/BBS" "$deep_c/BBS"
  local win_c
  win_c=$(windows_path "$deep_c")
  [ ${#win_c} -gt 260 ] || fail "deep: the folder is only ${#win_c} characters"
  mkdir -p "$lin/start" "$win/start"
  cp "$lin/drive_c/BBS/TOLVANE.CFG" "$lin/start/"
  cp "$deep_c/BBS/TOLVANE.CFG" "$win/start/"
  # The short folder is a drive of its own, so that the run knows where it
  # was started.
  (cd "$lin/start" && faketime "$night" "$top/build/tolvane" --drive "C=$lin/drive_c" \
    --drive "D=$lin/start" "$lin/drive_c/BBS/CONFIG.DAT" >"$lin/out" 2>"$lin/err"
    echo $? >"$lin/status") || true
  run_windows "$win" "$win/start" tolvane --drive "C=$win_c" --drive "D=$(windows_path "$win/start")" \
    "$win_c\\BBS\\CONFIG.DAT"
  compare_console "deep folder" "$lin" "$win" "$win_c" "$lin/drive_c"
  compare_files "deep folder" "$lin/drive_c" "$deep_c"
  [ "$(message_count "$deep_c")" = 3 ] || fail "deep folder: $(message_count "$deep_c") messages, not 3"
}

editor_under_wine
viewer_under_wine
no_wait_with_arguments
deep_bbs_folder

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
