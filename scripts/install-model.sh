#!/usr/bin/env bash
# Installs the bundled re-ranking model as DATA_DIR/models/active_reranker.gguf, the
# file the engine loads at start-up, unless a model is already there (one the user or
# the updater put in place is never replaced).
# Usage: scripts/install-model.sh DATA_DIR [MODEL.gguf]
#   MODEL defaults to data/reranker/kiroe-reranker.gguf of this tree.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
if [[ $# -lt 1 || $# -gt 2 || -z "$1" ]]; then
  echo "usage: $0 DATA_DIR [MODEL.gguf]" >&2
  exit 2
fi
data_dir="$1"
model="${2:-$root/data/reranker/kiroe-reranker.gguf}"
target="$data_dir/models/active_reranker.gguf"

if [[ ! -f "$model" ]]; then
  echo "install-model: no model file at $model" >&2
  exit 1
fi
# A model file starts with the bytes "GGUF"; refuse anything else (a Git LFS pointer,
# an HTML error page) rather than install a file the engine will reject.
if [[ "$(head -c 4 "$model")" != "GGUF" ]]; then
  echo "install-model: $model is not a GGUF file" >&2
  exit 1
fi
if [[ -e "$target" ]]; then
  echo "install-model: $target already exists, left as it is"
  exit 0
fi

# The data directory holds the user's dictionary and learning data: folders made here
# are private to them (0700, as the engine makes them); existing ones are left alone.
(umask 077 && mkdir -p "$data_dir/models")
# Copy under a temporary name in the same folder and rename, so that an engine
# starting meanwhile never sees half a model.
tmp="$data_dir/models/.active_reranker.gguf.tmp.$$"
trap 'rm -f "$tmp"' EXIT
(umask 077 && cp "$model" "$tmp")
sync "$tmp" 2>/dev/null || true
mv -n "$tmp" "$target"
if [[ -e "$tmp" ]]; then
  # Another installer got there first between the check and the rename.
  echo "install-model: $target already exists, left as it is"
  exit 0
fi
echo "install-model: installed $target"
