#!/usr/bin/env bash
# Builds the Debian package and checks it without installing it: lintian
# reports no errors, the manual page renders without warnings, the programs
# taken out of the package run (--version and a batch run on the sample
# BBS), and the scheduling examples pass systemd-analyze verify where it runs.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
cmake --workflow --preset package
deb=$(ls build-release/tolvane_1.00_*.deb)
echo "== $deb"
dpkg-deb --info "$deb"

echo "== lintian"
lintian --fail-on error --tag-display-limit 0 "$deb"

work=$(mktemp -d /tmp/tolvane-package-XXXXXX)
trap 'rm -rf "$work"' EXIT
dpkg-deb -x "$deb" "$work/root"

echo "== manual page"
warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 \
  man --warnings -E UTF-8 -l -Tutf8 -Z "$work/root/usr/share/man/man1/tolvane.1.gz" 2>&1 >/dev/null)
if [ -n "$warnings" ]; then echo "$warnings"; exit 1; fi
echo "renders without warnings"

echo "== programs from the package"
for program in tolvane tolvane-os2; do "$work/root/usr/bin/$program" --version; done
build-release/tolvane-sample-bbs --unix "$work/bbs"
(cd "$work/bbs" && "$work/root/usr/bin/tolvane")
ls "$work/bbs/netmail"

echo "== scheduling examples"
if command -v systemd-analyze >/dev/null 2>&1; then
  units="$work/units"
  mkdir -p "$units"
  # The examples name the installed program and a BBS folder; point them at
  # what exists here.
  sed -e "s#^WorkingDirectory=.*#WorkingDirectory=$work/bbs#" \
      -e "s#^ExecStart=/usr/bin/tolvane#ExecStart=$work/root/usr/bin/tolvane#" \
      -e "s#^User=.*#User=root#" contrib/tolvane.service >"$units/tolvane.service"
  cp contrib/tolvane.timer "$units/"
  if output=$(SYSTEMD_LOG_LEVEL=notice systemd-analyze verify --man=no \
                "$units/tolvane.service" "$units/tolvane.timer" 2>&1); then
    echo "${output:-systemd-analyze verify: no complaints}"
  elif grep -qiE "failed to (connect|initialize)|system has not been booted|No such file or directory.*bus" <<<"$output"; then
    echo "systemd-analyze cannot run here, skipped: $output"
  else
    echo "$output"
    exit 1
  fi
else
  echo "systemd-analyze is not installed, skipped"
fi
crontab_line=$(grep -v '^#' contrib/tolvane.crontab)
[[ "$crontab_line" =~ ^[0-9]+\ [0-9]+\ \*\ \*\ \*\ + ]] || { echo "crontab line malformed"; exit 1; }
echo "package checks passed"
