#!/usr/bin/env bash
# Installs every Debian 12 package that building, testing and running Brisquel need.
# Safe to run again; runs apt-get update once per call.
set -euo pipefail

packages=(
    build-essential cmake pkg-config clang-14 libclang-rt-14-dev
    libgles-dev libegl-dev libegl-mesa0 libgl1-mesa-dri mesa-vulkan-drivers
    libpng-dev zlib1g-dev libx11-dev xvfb xauth
    libwayland-dev wayland-protocols weston libdrm-dev libgbm-dev
    libcurl4-openssl-dev libssl-dev ca-certificates libncurses-dev libcli11-dev nlohmann-json3-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    python3 tmux openssl gdb
    scdoc man-db dpkg-dev lintian
    libassimp-dev libjpeg-dev assimp-testmodels
    chromium chromium-driver python3-selenium
    libboost1.81-dev libsqlite3-dev libpqxx-dev libsodium-dev postgresql
)

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
    sudo_cmd=(sudo)
fi

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    echo "setup: all ${#packages[@]} packages are installed"
    exit 0
fi

echo "setup: installing ${missing[*]}"
"${sudo_cmd[@]}" apt-get update
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
