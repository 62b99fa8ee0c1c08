#!/bin/sh
# Installs what building, playing and testing Kubiral need, from Debian's
# packages. Only missing packages are installed; sudo is used when not root.
set -e

PACKAGES="build-essential cmake pkg-config liballegro4-dev libgtest-dev libbenchmark-dev \
python3 xvfb xdotool x11-utils imagemagick freepats fonts-dejavu-core libfreetype-dev \
clang libclang-rt-dev"

missing=""
for p in $PACKAGES; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0

if [ "$(id -u)" = 0 ]; then sudo=""; else sudo="sudo"; fi
echo "Installing:$missing"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends $missing
