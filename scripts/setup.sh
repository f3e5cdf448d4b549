#!/usr/bin/env bash
# Sets up a fresh machine: installs the packages and builds everything.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh" "$root/build"
