#!/usr/bin/env bash
# The README's test command: installs what the build and every test need
# where it is missing (as root with apt-get; otherwise it stops at once and
# prints the apt-get line to run), then builds in build/ and runs every
# test. With the packages there, `cmake --workflow --preset test` alone does
# the same.
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/packages.sh
install_missing tools/test.sh test
exec cmake --workflow --preset test
