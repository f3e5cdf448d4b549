#!/usr/bin/env bash
# Installs every Debian package KIROE needs to build, test and make its data.
# Idempotent: when everything is present it does nothing (and needs no network).
set -euo pipefail

packages=(
  build-essential cmake pkg-config git
  nlohmann-json3-dev zlib1g-dev libsodium-dev libcurl4-openssl-dev libcpp-httplib-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libplist-dev libicu-dev uuid-dev
  mecab mecab-ipadic mecab-ipadic-utf8 scowl
  python3 python3-numpy python3-torch libopenblas0-pthread sentencepiece python3-sentencepiece
)

missing=()
for p in "${packages[@]}"; do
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
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
