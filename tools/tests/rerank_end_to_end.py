#!/usr/bin/python3
"""Held-out corpus sentences typed through the C interface with the reranker off and on.

    /usr/bin/python3 tools/tests/rerank_end_to_end.py --tool BUILD/tools/kiroe-rerank-logprobs \
        --dict build/kiroe.dict [--model data/reranker/kiroe-reranker.gguf] [--limit 400]

Sentences come from the model's held-out blocks (train_reranker.is_heldout) of the
running-text files (livedoor, aozora, wac), 8 to 40 characters of plain kana-kanji
text whose every MeCab token has a kana reading; the previous line is the text left of
the caret. Each is typed as romaji, once with re-ranking off (type, Enter) and once on
(type, the idle re-rank the front end runs when the typist pauses, Enter), and compared
with the corpus text after NFKC. Prints sentence accuracy for both, how often the model
moved a path, the time of the idle re-rank call and the sentences that changed.

Note: the dictionary's costs were counted from the whole corpus except its own
held-out sentences, so the baseline has seen most of these sentences; the model has not.
"""

import argparse
import json
import re
import statistics
import subprocess
import sys
import unicodedata
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent))
import train_reranker as tr  # noqa: E402

MECAB_DIC = "/var/lib/mecab/dic/ipadic-utf8"

PAIRS = {
    "きゃ": "kya", "きゅ": "kyu", "きょ": "kyo", "ぎゃ": "gya", "ぎゅ": "gyu", "ぎょ": "gyo",
    "しゃ": "sha", "しゅ": "shu", "しょ": "sho", "しぇ": "she", "じゃ": "ja", "じゅ": "ju",
    "じょ": "jo", "じぇ": "je", "ちゃ": "cha", "ちゅ": "chu", "ちょ": "cho", "ちぇ": "che",
    "ぢゃ": "dya", "ぢゅ": "dyu", "ぢょ": "dyo", "にゃ": "nya", "にゅ": "nyu", "にょ": "nyo",
    "ひゃ": "hya", "ひゅ": "hyu", "ひょ": "hyo", "びゃ": "bya", "びゅ": "byu", "びょ": "byo",
    "ぴゃ": "pya", "ぴゅ": "pyu", "ぴょ": "pyo", "みゃ": "mya", "みゅ": "myu", "みょ": "myo",
    "りゃ": "rya", "りゅ": "ryu", "りょ": "ryo", "てぃ": "thi", "でぃ": "dhi", "でゅ": "dhu",
    "ふぁ": "fa", "ふぃ": "fi", "ふぇ": "fe", "ふぉ": "fo", "うぃ": "wi", "うぇ": "we",
    "うぉ": "who", "いぇ": "ye", "ゔぁ": "va", "ゔぃ": "vi", "ゔぇ": "ve", "ゔぉ": "vo",
}
SINGLES = dict(zip(
    "あいうえおかきくけこがぎぐげごさしすせそざじずぜぞたちつてとだぢづでどなにぬねの"
    "はひふへほばびぶべぼぱぴぷぺぽまみむめもやゆよらりるれろわをゔぁぃぅぇぉゃゅょゎー。、・！？",
    "a i u e o ka ki ku ke ko ga gi gu ge go sa shi su se so za ji zu ze zo ta chi tsu te to "
    "da di du de do na ni nu ne no ha hi fu he ho ba bi bu be bo pa pi pu pe po ma mi mu me mo "
    "ya yu yo ra ri ru re ro wa wo vu xa xi xu xe xo xya xyu xyo xwa - . , / ! ?".split()))


def to_romaji(reading):
    """How a typist spells a hiragana reading; None when a character has no spelling.
    ん is "nn" before a vowel, n, y or the end; っ doubles the next consonant."""
    pieces, i = [], 0
    while i < len(reading):
        two = reading[i:i + 2]
        if two in PAIRS:
            pieces.append(PAIRS[two])
            i += 2
        elif reading[i] in "んっ":
            pieces.append(reading[i])
            i += 1
        elif reading[i] in SINGLES:
            pieces.append(SINGLES[reading[i]])
            i += 1
        else:
            return None
    for k in range(len(pieces) - 1, -1, -1):
        nxt = pieces[k + 1][0] if k + 1 < len(pieces) else ""
        if pieces[k] == "ん":
            pieces[k] = "nn" if nxt in ("", "a", "i", "u", "e", "o", "n", "y") else "n"
        elif pieces[k] == "っ":
            pieces[k] = nxt if nxt.isalpha() and nxt not in "aiueony" else "xtu"
    return "".join(pieces)


def kata_to_hira(text):
    return "".join(chr(ord(c) - 0x60) if "\u30a1" <= c <= "\u30f6" else c for c in text)


def readings(sentences):
    """{sentence: hiragana reading} for sentences MeCab reads completely."""
    out = subprocess.run(["mecab", "-d", MECAB_DIC], input="\n".join(sentences) + "\n",
                         capture_output=True, text=True, check=True).stdout
    result, tokens = {}, []
    it = iter(sentences)
    for line in out.splitlines():
        if line == "EOS":
            sent = next(it)
            if tokens and all(t is not None for t in tokens) and "".join(s for s, _ in tokens) == sent:
                result[sent] = "".join(r for _, r in tokens)
            tokens = []
            continue
        surface, _, feats = line.partition("\t")
        f = feats.split(",")
        if surface in ("。", "、", "？", "！"):
            tokens.append((surface, surface))
        elif len(f) > 7 and f[7] != "*":
            r = kata_to_hira(f[7])
            tokens.append((surface, r) if all("\u3041" <= c <= "\u3096" or c == "ー" for c in r) else None)
        else:
            tokens.append(None)
    return result


def pick(limit):
    corpus = tr.read_corpus()
    cands = []
    for name in ("livedoor.txt", "aozora.txt", "wac.txt"):
        lines = corpus[name]
        for i in range(1, len(lines)):
            s = lines[i]
            if tr.is_heldout(i) and tr.is_heldout(i - 1) and 8 <= len(s) <= 40 \
                    and not re.search(r"[0-9０-９A-Za-zＡ-Ｚａ-ｚ「」『』（）()]", s):
                cands.append((name, lines[i - 1][-tr.LEFT_CHARS:], s))
    reads = readings([s for _, _, s in cands])
    rows = []
    for name, left, s in cands:
        r = reads.get(s)
        romaji = to_romaji(r) if r else None
        if romaji:
            rows.append({"source": name, "left": left, "text": s, "romaji": romaji})
    # Spread the sample over the files instead of taking the first file's rows.
    step = max(1, len(rows) // limit)
    return rows[::step][:limit]


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--tool", required=True)
    ap.add_argument("--dict", required=True)
    ap.add_argument("--model", default=str(tr.SOURCE_DIR / "data" / "reranker" / "kiroe-reranker.gguf"))
    ap.add_argument("--limit", type=int, default=400)
    ap.add_argument("--json", help="write every row's results here")
    args = ap.parse_args()

    rows = pick(args.limit)
    reqs = []
    for r in rows:
        for on in (False, True):
            reqs.append({"romaji": r["romaji"], "left": r["left"], "rerank": on})
    p = subprocess.run([args.tool, args.model, "--dict", args.dict],
                       input="\n".join(json.dumps(q, ensure_ascii=False) for q in reqs) + "\n",
                       capture_output=True, text=True, check=True)
    answers = [json.loads(x) for x in p.stdout.splitlines()]
    assert len(answers) == len(reqs), p.stderr

    norm = lambda t: unicodedata.normalize("NFKC", t)  # noqa: E731
    ok = {False: 0, True: 0}
    moved, times, changed = 0, [], []
    for k, r in enumerate(rows):
        off, on = answers[2 * k], answers[2 * k + 1]
        r["off"], r["on"] = off.get("committed"), on.get("committed")
        for flag, a in ((False, off), (True, on)):
            ok[flag] += norm(a.get("committed", "")) == norm(r["text"])
        moved += bool(on.get("used_reranker"))
        times.append(on.get("idle_micros", 0))
        if r["off"] != r["on"]:
            changed.append(r)
    n = len(rows)
    times.sort()
    print(f"sentences: {n} (held-out, previous line as left context)")
    print(f"sentence accuracy, re-ranking off: {ok[False] / n:.1%} ({ok[False]}/{n})")
    print(f"sentence accuracy, re-ranking on:  {ok[True] / n:.1%} ({ok[True]}/{n})")
    print(f"model moved a path in {moved} sentences; output changed in {len(changed)}")
    print(f"idle re-rank call (conversion of 6 paths + scoring): median {statistics.median(times) / 1000:.2f} ms, "
          f"p95 {times[int(0.95 * (n - 1))] / 1000:.2f} ms, max {times[-1] / 1000:.2f} ms")
    for r in changed:
        mark = "+" if norm(r["on"]) == norm(r["text"]) else "-" if norm(r["off"]) == norm(r["text"]) else "~"
        print(f" {mark} left …{r['left'][-12:]}\n     expected {r['text']}\n     off      {r['off']}\n     on       {r['on']}")
    if args.json:
        Path(args.json).write_text(json.dumps(rows, ensure_ascii=False, indent=1), encoding="utf-8")


if __name__ == "__main__":
    main()
