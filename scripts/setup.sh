#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when missing.
# Sourced by run.sh and test.sh; safe to run any number of times.
set -euo pipefail

DRAFTSRT_PACKAGES=(
  g++ make cmake ninja-build xz-utils
  libsimdjson-dev libgtest-dev libbenchmark-dev libboost-dev
  tcl8.6-dev tk8.6-dev libopencc-dev opencc libmarisa-dev rapidjson-dev dpkg-dev
  xvfb xdotool x11-utils imagemagick fonts-wqy-microhei
  python3 python3-srt python3-webvtt unicode-data
)

draftsrt_install_missing() {
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "installing: ${missing[*]}" >&2
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

draftsrt_install_missing "${DRAFTSRT_PACKAGES[@]}"
