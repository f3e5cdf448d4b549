#!/usr/bin/env bash
# Sets up a fresh machine: installs the packages, builds everything, makes the full
# dictionary build/kiroe.dict, then types a sentence of romaji through the engine.
# Usage: scripts/setup.sh [ROMAJI...]   (default: kyouhaiitenkidesune)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh" "$root/build"
KIROE_BUILD_DIR="$root/build" bash "$root/scripts/build-dict.sh"
tool="$root/build/tools/kiroe-type-romaji"
if [[ -x "$tool" ]]; then
  if [[ $# -eq 0 ]]; then set -- kyouhaiitenkidesune; fi
  "$tool" --dict "$root/build/kiroe.dict" "$@"
fi
