#!/usr/bin/env bash
# scripts/install-model.sh: installs the bundled model once, privately, and never
# replaces a model that is already there or installs a file that is not a model.
# Usage: tools/tests/install_model_test.sh   (exit 0 when every case holds)
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
script="$root/scripts/install-model.sh"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

printf 'GGUF\3\0\0\0fake-model' > "$work/model.gguf"
printf '<html>not found</html>' > "$work/page.gguf"

# A fresh data directory gets the model, folders 0700 and the file 0600.
"$script" "$work/data" "$work/model.gguf" > /dev/null
target="$work/data/models/active_reranker.gguf"
cmp -s "$work/model.gguf" "$target" || fail "model not installed"
[[ "$(stat -c %a "$work/data")" == 700 ]] || fail "data dir mode $(stat -c %a "$work/data")"
[[ "$(stat -c %a "$work/data/models")" == 700 ]] || fail "models dir mode"
[[ "$(stat -c %a "$target")" == 600 ]] || fail "model mode $(stat -c %a "$target")"
[[ -z "$(ls -A "$work/data/models" | grep -v '^active_reranker.gguf$' || true)" ]] || fail "temporary file left"

# A model already in place (the user's or the updater's) is kept byte for byte.
printf 'GGUF-users-own' > "$target"
"$script" "$work/data" "$work/model.gguf" | grep -q "left as it is" || fail "no message for an existing model"
[[ "$(cat "$target")" == "GGUF-users-own" ]] || fail "existing model replaced"

# An existing data directory keeps its own permissions.
mkdir -m 755 "$work/shared"
"$script" "$work/shared" "$work/model.gguf" > /dev/null
[[ "$(stat -c %a "$work/shared")" == 755 ]] || fail "existing data dir mode changed"

# What is not a GGUF file, or not there, is refused and nothing is created.
for bad in "$work/page.gguf" "$work/missing.gguf"; do
  if "$script" "$work/other" "$bad" 2> /dev/null; then fail "accepted $bad"; fi
  [[ ! -e "$work/other" ]] || fail "created the data dir for $bad"
done
if "$script" 2> /dev/null; then fail "ran without a data directory"; fi

# Without a model argument the tree's own model is the one installed.
"$script" "$work/default" > /dev/null
cmp -s "$root/data/reranker/kiroe-reranker.gguf" "$work/default/models/active_reranker.gguf" ||
  fail "default model not installed"
echo "install-model: all cases pass"
