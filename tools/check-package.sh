#!/usr/bin/env bash
# Builds the Debian package with Debian's build flags and checks it:
# lintian --pedantic reports no tag at all, the
# manual pages render without warnings, the programs taken out of the
# package run (--version, a batch run on the sample BBS, the message
# viewer), the hardened example unit rates below 2.0 in systemd-analyze
# security and passes systemd-analyze verify where systemd-analyze runs, and
# the cron and logrotate examples work.
#
# tools/check-package.sh            checks the package without installing it
# tools/check-package.sh --install  (as root, on a machine to spare, as CI
#                                   does) also installs it, verifies the
#                                   example units where the package put
#                                   them, and removes it again
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
install=no
case "${1:-}" in
  --install) install=yes ;;
  "") ;;
  *) echo "usage: tools/check-package.sh [--install]" >&2; exit 1 ;;
esac

# Debian's flags with all hardening (bindnow included). CMake takes
# CXXFLAGS and LDFLAGS from the environment on a fresh configure, but not
# CPPFLAGS, which carries _FORTIFY_SOURCE.
eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
export CXXFLAGS="$CXXFLAGS $CPPFLAGS"
echo "== build with CXXFLAGS=$CXXFLAGS LDFLAGS=$LDFLAGS"
cmake --workflow --preset package --fresh
deb=$(ls build-release/tolvane_1.00_*.deb)
echo "== $deb"
dpkg-deb --info "$deb"
dpkg-deb --contents "$deb"

echo "== lintian --pedantic"
# Nothing may be reported; the one override the package carries is
# explained in the README (Install and package).
report=$(lintian --pedantic --display-info --tag-display-limit 0 "$deb" 2>&1 |
           grep -v 'running with root privileges is not recommended' || true)
if [ -n "$report" ]; then echo "$report"; exit 1; fi
echo "lintian --pedantic: no tags"

work=$(mktemp -d /tmp/tolvane-package-XXXXXX)
trap 'rm -rf "$work"' EXIT
dpkg-deb -x "$deb" "$work/root"
examples="$work/root/usr/share/doc/tolvane/examples"

echo "== README"
# The README goes into the package: every file of the package that it names
# must be there (what lives only in the source tree, it says so of).
named=$(grep -o '/usr/\(bin/tolvane\|share/doc/tolvane\|share/man\)[A-Za-z0-9_./@-]*' README.md |
          sed 's/[.]$//' | sort -u)
for path in $named; do
  [ -e "$work/root$path" ] || { echo "README.md names $path, which the package lacks"; exit 1; }
done
echo "every package path the README names is in the package:" $named

echo "== manual pages"
for page in tolvane tolvane-msgview; do
  warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 \
    man --warnings -E UTF-8 -l -Tutf8 -Z "$work/root/usr/share/man/man1/$page.1.gz" 2>&1 >/dev/null)
  if [ -n "$warnings" ]; then echo "$page.1: $warnings"; exit 1; fi
  echo "$page.1 renders without warnings"
done

echo "== programs from the package"
for program in tolvane tolvane-os2; do "$work/root/usr/bin/$program" --version; done
"$work/root/usr/bin/tolvane-msgview" --help >/dev/null
build-release/tolvane-sample-bbs --unix "$work/bbs"
# The sample's fourth user has a level no rule names, on purpose: the run
# names her and ends with status 2.
status=0
(cd "$work/bbs" && "$work/root/usr/bin/tolvane") || status=$?
[ "$status" -eq 2 ] || { echo "the sample run ended with status $status, not 2"; exit 1; }
# From here on she has a level that a rule names (record 4, byte 405), so
# that the cron job below has a night that succeeds.
printf '\x40' | dd of="$work/bbs/USERS.BBS" bs=1 seek=$((3 * 1024 + 405)) conv=notrunc status=none
ls "$work/bbs/netmail"
"$work/root/usr/bin/tolvane-msgview" "$work/bbs/netmail/1.MSG"

echo "== nightly service and timer"
# The example's ways to run are whole blocks to pick from: the one in use,
# and each other one picked alone, gives the unit exactly one
# WorkingDirectory=, ReadWritePaths= and ExecStart= (a oneshot runs every
# ExecStart= it has).
pick_block() {  # the unit with block $1 (from 1) in use and the others off
  awk -v pick="$1" '
    /^#?(WorkingDirectory|ReadWritePaths|ExecStart)=/ {
      key = $0; sub(/=.*/, "", key); sub(/^#/, "", key)
      line = $0; sub(/^#/, "", line)
      print (++seen[key] == pick ? "" : "#") line
      next
    }
    { print }' "$examples/tolvane.service"
}
blocks=$(grep -c '^#\?ExecStart=' "$examples/tolvane.service")
for key in WorkingDirectory ReadWritePaths ExecStart; do
  in_use=$(grep -c "^$key=" "$examples/tolvane.service" || true)
  [ "$in_use" -eq 1 ] || { echo "tolvane.service: $in_use $key= lines in use, not 1"; exit 1; }
  offered=$(grep -c "^#\?$key=" "$examples/tolvane.service")
  [ "$offered" -eq "$blocks" ] ||
    { echo "tolvane.service: $offered $key= lines for $blocks blocks"; exit 1; }
done
cmp -s <(pick_block 1) "$examples/tolvane.service" ||
  { echo "tolvane.service: the block in use is not the first"; exit 1; }
echo "tolvane.service: $blocks ways to run, each a whole block"

if ! command -v systemd-analyze >/dev/null 2>&1; then
  echo "systemd-analyze is not installed, skipped"
else
  if report=$(systemd-analyze security --offline=yes "$examples/tolvane.service" 2>&1); then
    exposure=$(sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p' <<<"$report")
    echo "systemd-analyze security: exposure $exposure"
    awk -v e="$exposure" 'BEGIN { exit !(e != "" && e < 2.0) }' ||
      { echo "$report"; echo "exposure must stay below 2.0"; exit 1; }
  elif grep -qi "unrecognized option\|unknown option" <<<"$report"; then
    echo "systemd-analyze cannot rate a unit file offline here (systemd older than 250), skipped"
  else
    echo "$report"; exit 1
  fi

  verify() {
    local output
    if output=$(SYSTEMD_LOG_LEVEL=notice systemd-analyze verify "$@" 2>&1); then
      echo "${output:-systemd-analyze verify: no complaints}"
    elif grep -qiE "failed to (connect|initialize)|system has not been booted|No such file or directory.*bus" <<<"$output"; then
      echo "systemd-analyze cannot run here, skipped: $output"
    else
      echo "$output"
      exit 1
    fi
  }
  # The units as the package ships them; tolvane-failure@ is checked as the
  # instance that OnFailure= starts.
  if [ "$install" = yes ]; then
    dpkg -i "$deb"
    trap 'dpkg --purge tolvane >/dev/null; rm -rf "$work"' EXIT
    installed=/usr/share/doc/tolvane/examples
    verify "$installed/tolvane.service" "$installed/tolvane.timer" \
      "$installed/tolvane-failure@tolvane.service.service"
  else
    # Not installed: the same files with only the program's path pointing
    # into the unpacked package, and man looking there for tolvane(1).
    units="$work/units"
    mkdir "$units"
    cp "$examples"/*.service "$examples/tolvane.timer" "$units/"
    for ((block = 1; block <= blocks; block++)); do
      pick_block "$block" |
        sed "s#^ExecStart=/usr/bin/#ExecStart=$work/root/usr/bin/#" >"$units/tolvane.service"
      echo "block $block: $(grep '^ExecStart=' "$units/tolvane.service")"
      MANPATH="$work/root/usr/share/man" verify "$units/tolvane.service" "$units/tolvane.timer" \
        "$units/tolvane-failure@tolvane.service.service"
    done
  fi
fi

echo "== cron job"
# The example's line, run on the sample: quiet when the run succeeds (cron
# mails nothing), the output and the exit status when it fails.
grep -q '^MAILTO=' "$examples/tolvane.crontab" || { echo "crontab: no MAILTO line"; exit 1; }
job=$(grep -v -e '^#' -e '^MAILTO=' -e '^$' "$examples/tolvane.crontab")
[[ "$job" =~ ^[0-9]+\ [0-9]+\ \*\ \*\ \*\ +(.*)$ ]] || { echo "crontab line malformed: $job"; exit 1; }
command=${BASH_REMATCH[1]//\\%/%}
command=${command//\/srv\/bbs/$work/bbs}
command=${command//\/usr\/bin\/tolvane/$work/root/usr/bin/tolvane}
output=$(sh -c "$command" 2>&1) || { echo "cron job failed on the sample: $output"; exit 1; }
[ -z "$output" ] || { echo "cron job printed on success: $output"; exit 1; }
mv "$work/bbs/Tolvane.CFG" "$work/bbs/Tolvane.CFG.away"
output=$(sh -c "$command" 2>&1) || true
grep -q "exit status 1" <<<"$output" || { echo "cron job hid a failure: $output"; exit 1; }
mv "$work/bbs/Tolvane.CFG.away" "$work/bbs/Tolvane.CFG"
echo "quiet on success; on failure it prints:"
sed 's/^/  /' <<<"$output"

echo "== log rotation"
if command -v logrotate >/dev/null 2>&1; then
  me=$(id -un)
  group=$(id -gn)
  sed -e "s#/srv/bbs/#$work/bbs/#" -e "s#^\(\s*su\) .*#\1 $me $group#" \
    "$examples/tolvane.logrotate" >"$work/logrotate.conf"
  echo "a line of a night's log" >>"$work/bbs/tolvane.log"
  logrotate --force --state "$work/logrotate.state" "$work/logrotate.conf"
  [ -s "$work/bbs/tolvane.log.1" ] && [ ! -e "$work/bbs/tolvane.log" ] ||
    { echo "logrotate did not rotate the log"; ls -l "$work/bbs"; exit 1; }
  echo "the log was rotated to tolvane.log.1"
else
  echo "logrotate is not installed, skipped"
fi
echo "package checks passed"
