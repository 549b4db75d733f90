# Shared by scripts/run and scripts/test: installs what Kovrel needs on Debian 12 when it is missing.
set -euo pipefail

KOVREL_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
KOVREL_JOBS=$(nproc 2>/dev/null || echo 2)

# Build tools, Qt 6 Widgets and D-Bus (the desktop's notifications), libvterm for the console window, the encoder, and
# for the tests ffmpeg/ffprobe, dvdauthor (a DVD folder to encode from), util-linux (unshare, for a full disk of the
# test's own) and dbus-daemon (a session bus of the test's own); clang's libFuzzer runtime; Xvfb with Xlib for
# screenshots, the window-title test and the start-up benchmark; fontconfig, which the window loads early; and the
# validators of the installed desktop files, man pages and completion; GNU parallel, which runs kovrel-cli batch
# --print's lines in a test; Chromium, which plays the MP4s Kovrel writes in a test; and HandBrake's command line,
# which bench/modern measures Kovrel against (a few MB, so every machine has it rather than the bench alone).
KOVREL_PACKAGES=(
    cmake g++ make pkg-config libgtest-dev libgmock-dev
    qt6-base-dev libgl-dev libvterm-dev fonts-dejavu-core
    mencoder ffmpeg dvdauthor util-linux dbus-daemon
    clang libclang-rt-14-dev clang-format
    xvfb xauth libx11-dev libfontconfig-dev
    appstream desktop-file-utils man-db bash-completion
    parallel
    chromium handbrake-cli
)

kovrel_install_missing() {
    local missing=()
    local pkg
    for pkg in "${KOVREL_PACKAGES[@]}"; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$pkg")
        fi
    done
    if [ ${#missing[@]} -eq 0 ]; then
        return 0
    fi
    echo "installing: ${missing[*]}"
    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        sudo=(sudo)
    fi
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# kovrel_build DIR [cmake options...]
kovrel_build() {
    local dir=$1
    shift
    cmake -S "$KOVREL_ROOT" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
    cmake --build "$dir" -j "$KOVREL_JOBS"
}
