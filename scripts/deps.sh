#!/bin/sh
# Installs what Kubiral needs from Debian's packages. Only missing packages
# are installed; sudo is used when not root.
#
#   deps.sh play   what building and playing need
#   deps.sh test   that, and what the tests need (the default)
set -e

# Building and playing: the compiler and Ninja, the game library, and the
# sources of the built assets (the text font's glyphs, the music's patches,
# the icon's PNG writer).
play="build-essential cmake ninja-build pkg-config liballegro4-dev libfreetype-dev libpng-dev"
play="$play fonts-dejavu-core freepats"

# The tests, a line per kind; add new kinds the same way.
test="$play"
test="$test libgtest-dev libbenchmark-dev"                                # unit tests, benchmarks
test="$test python3 xvfb xdotool x11-utils imagemagick openbox"           # the game in a virtual display
test="$test xserver-xorg-core xserver-xorg-video-dummy x11-xserver-utils"  # a screen whose mode could change
test="$test dpkg-dev file lintian desktop-file-utils appstream groff-base"  # the package and its checks
test="$test gdb diffoscope-minimal"              # the release: a crash's backtrace, two builds compared
test="$test clang libclang-rt-dev"                                        # the fuzz targets (libFuzzer)
test="$test clang-format"                                                 # the code's form
test="$test libfuse3-dev fuse3"                                           # the test gamepad (a FUSE file system)
test="$test sway xwayland grim foot"                                      # a Wayland desktop (headless sway)

case ${1-test} in
    play) packages=$play ;;
    test) packages=$test ;;
    *) echo "usage: deps.sh [play | test]" >&2; exit 2 ;;
esac

missing=""
for p in $packages; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0

if [ "$(id -u)" = 0 ]; then sudo=""; else sudo="sudo"; fi
echo "Installing:$missing"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends $missing
