#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the program need.
# Idempotent: only missing packages are installed, and the package lists are
# refreshed once, only when something has to be installed.
set -euo pipefail

PACKAGES=(
    build-essential cmake ninja-build ccache pkg-config lld
    qtbase5-dev qtbase5-dev-tools libqt5sql5-sqlite libqt5svg5-dev
    libquazip1-qt5-dev libkf5archive-dev libmbedtls-dev
    libqrcodegencpp-dev libdmtx-dev libcxx-serial-dev
    libgtest-dev libbenchmark-dev clang libclang-rt-14-dev
    libssl-dev
    libfsplib-dev
    openssl python3 sqlite3 socat xvfb xauth poppler-utils zxing-cpp-tools
    fonts-open-sans fonts-liberation2
    fonts-monoid fonts-monoid-tight fonts-go fonts-jetbrains-mono fontconfig fonts-dejavu-core
    # Not used by the program: the test pdfrender_noto_monospace imitates a
    # desktop where monospace means Noto Sans Mono, and is skipped without it.
    fonts-noto-mono
    binutils locales
    tzdata xxd jq
    libsqlite3-dev
    # The time-stamp table's streaming JSON parser.
    nlohmann-json3-dev
    qttranslations5-l10n imagemagick python3-xlib
    xdotool unzip iproute2
    # The window manager the placement tests and the smoke run put on their
    # X server (where dialogs and windows go shows only with one), and the
    # tools that read a window's frame from the X server.
    openbox x11-utils
    # The placement tests' desktop of two heads of different sizes: Xephyr's
    # Xinerama heads, nested in the Xvfb.
    xserver-xephyr
    # The cache writers' tests watch their syncs and renames, and fail a sync, from outside.
    strace
)

missing=()
for p in "${PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
    SUDO="sudo"
fi

if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    $SUDO apt-get update -qq
    $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The widget tests run under the Polish locale the program is written for.
if ! locale -a 2>/dev/null | grep -qix 'pl_PL\.utf-\?8'; then
    if ! grep -qx 'pl_PL.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null; then
        echo 'pl_PL.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
    fi
    $SUDO locale-gen
fi
