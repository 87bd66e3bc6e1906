#!/usr/bin/env bash
# Installs every build, run and test dependency from Debian packages.
# Idempotent: prints nothing and does nothing when everything is present.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev qt6-l10n-tools qt6-tools-dev qt6-translations-l10n
  libvlc-dev libvlc5 vlc-plugin-base vlc-plugin-video-output vlc-bin libpng-dev libjpeg-dev
  libcurl4-openssl-dev libssl-dev zlib1g-dev librtmp-dev librtmp1
  libarchive-dev p7zip-full libxml2-dev
  libgtest-dev libgmock-dev
  clang libclang-rt-14-dev
  ffmpeg xvfb xauth x11-utils imagemagick xdotool dbus-daemon playerctl
  desktop-file-utils appstream dpkg-dev
  openssl iputils-ping iproute2
  nginx-light libnginx-mod-rtmp
  curl python3 python3-dbusmock dbus
  libmicrohttpd-dev wrk nodejs chromium chromium-driver fonts-dejavu-core
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev gstreamer1.0-plugins-base
  gstreamer1.0-plugins-good gstreamer1.0-plugins-bad gstreamer1.0-libav gstreamer1.0-x
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
