#!/usr/bin/env bash
# Regenerates the committed corpus counts (data/corpus_counts.tsv.gz) and the evaluation
# sets drawn from the corpus (data/eval/heldout.tsv, dev.tsv, vocabulary.tsv) with
# tools/corpus_counts.py. Only needed when the corpus or the tagging changes: the
# dictionary build reads the committed counts.
# Usage: scripts/regen-corpus-counts.sh [CORPUS_DIR]
#   CORPUS_DIR defaults to ../shared/corpus beside the repository; every UTF-8 .txt
#   file in it is read, one sentence per line.
# Installs mecab, mecab-ipadic-utf8, manpages-ja and debian-reference-ja with apt-get
# when one of them is missing (as root, or through sudo); nothing is installed twice.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
corpus="${1:-$root/../shared/corpus}"
packages=(mecab mecab-ipadic-utf8 manpages-ja debian-reference-ja)

missing_packages() {
  local p
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed$' || echo "$p"
  done
}

mapfile -t missing < <(missing_packages)
if (( ${#missing[@]} )); then
  echo "regen-corpus-counts: installing ${missing[*]}" >&2
  if [[ $(id -u) -eq 0 ]]; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}" >&2 || true
  elif command -v sudo >/dev/null; then
    sudo DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}" >&2 || true
  fi
  mapfile -t missing < <(missing_packages)
  if (( ${#missing[@]} )); then
    echo "regen-corpus-counts: the Debian packages ${missing[*]} are not installed and could not be" \
         "installed; run: apt-get install ${missing[*]}" >&2
    exit 1
  fi
fi

# The statutes (laws.txt) are a narrow register as large as all the fiction: counting
# half of them keeps legal text converting while general text (了解です, not 領海です)
# no longer follows their word choice; measured on data/eval/dev.tsv and everyday.tsv.
/usr/bin/python3 "$root/tools/corpus_counts.py" --corpus "$corpus" --share laws.txt=0.5 \
  --out "$root/data/corpus_counts.tsv.gz" --heldout "$root/data/eval/heldout.tsv" \
  --dev "$root/data/eval/dev.tsv" --vocab-check "$root/data/eval/vocabulary.tsv"
