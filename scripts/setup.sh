#!/usr/bin/env bash
# Sets up a fresh machine: installs the packages, builds everything, makes the full
# dictionary build/kiroe.dict, installs the trained re-ranking model into the data
# directory (KIROE_DATA_DIR, default build/data) when it has none, then types romaji
# through the engine on the full dictionary.
# Usage: scripts/setup.sh [ROMAJI...]   (default: kyouhaiitenkidesune)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
data_dir="${KIROE_DATA_DIR:-$root/build/data}"
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh" "$root/build"
KIROE_BUILD_DIR="$root/build" bash "$root/scripts/build-dict.sh"
# The front end's bundle copies the full dictionary in at build time.
bash "$root/scripts/build.sh" "$root/build"
bash "$root/scripts/install-model.sh" "$data_dir"
if [[ $# -eq 0 ]]; then set -- kyouhaiitenkidesune; fi
"$root/build/tools/kiroe-type-romaji" --dict "$root/build/kiroe.dict" --data-dir "$data_dir" "$@"
