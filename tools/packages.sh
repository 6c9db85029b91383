# What the README's two commands need from Debian, found missing by the same
# checks as .ci/run, and how they get it: as root they install it with
# apt-get; otherwise they stop at once and print the one apt-get line to
# run. Sourced by tools/demo.sh and tools/test.sh.

# The missing packages of one kind: "build" (the programs and the tests,
# which the default preset builds with them) or "test" (also what the
# end-to-end tests use: the fixed clock, the terminal for the editor, the
# FAT image through FUSE and the ext4 image of the power-cut test).
missing_packages() {
  local missing=()
  command -v cmake >/dev/null || missing+=(cmake)
  command -v ninja >/dev/null || missing+=(ninja-build)
  command -v g++ >/dev/null || missing+=(g++)
  [ -f /usr/include/gtest/gtest.h ] || missing+=(libgtest-dev)
  if [ "$1" = test ]; then
    command -v faketime >/dev/null || missing+=(faketime)
    command -v tmux >/dev/null || missing+=(tmux)
    # The mkfs tools are in sbin, which a user's PATH may lack.
    local sbin=$PATH:/usr/sbin:/sbin
    PATH=$sbin command -v mkfs.vfat >/dev/null || missing+=(dosfstools)
    command -v fusefat >/dev/null || missing+=(fusefat)
    PATH=$sbin command -v mkfs.ext4 >/dev/null || missing+=(e2fsprogs)
  fi
  echo "${missing[*]}"
}

# install_missing SCRIPT KIND: installs what KIND needs where it is missing.
install_missing() {
  local script=$1 missing
  missing=$(missing_packages "$2")
  [ -n "$missing" ] || return 0
  if ! command -v apt-get >/dev/null; then
    # Not Debian: the build says what it lacks; the tests that need the rest
    # are skipped with a message.
    echo "$script: not found here: $missing" >&2
    return 0
  fi
  if [ "$(id -u)" -ne 0 ]; then
    echo "$script: Debian packages are missing;" \
      "install them as root, then run $script again:" >&2
    echo "  apt-get install $missing" >&2
    exit 1
  fi
  echo "$script: installing $missing"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  # shellcheck disable=SC2086  # one word per package
  apt-get install -y --no-install-recommends $missing
}
