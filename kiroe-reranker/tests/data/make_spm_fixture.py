#!/usr/bin/python3
"""Regenerates spm_vocab.txt and spm_cases.txt: a tiny unigram model trained with
Debian's sentencepiece on a mixed Japanese/ASCII corpus, and the ids sentencepiece
gives for a set of texts. The tokenizer test rebuilds our tokenizer from the
vocabulary and must give the same ids.

Run with /usr/bin/python3 (it needs python3-sentencepiece):
    /usr/bin/python3 make_spm_fixture.py
Lines of spm_vocab.txt: id, type, score, piece as UTF-8 hex. Lines of spm_cases.txt:
text as UTF-8 hex, then the ids.
"""
import os
import random
import tempfile

import sentencepiece as spm

HERE = os.path.dirname(os.path.abspath(__file__))

SUBJECTS = ["きょうは", "あしたは", "私は", "東京の天気は", "会社で", "git pushで", "main.cppを", "READMEを",
            "テストは", "ファイルを", "コードレビューで", "Pythonの", "APIの"]
MIDDLES = ["とても", "すこし", "まだ", "もう", "ぜんぶ", "ちゃんと", "quickly", "again", "", "very "]
ENDS = ["晴れです。", "雨でした。", "書きました。", "直します。", "開きます", "通りました。", "読みました", "done.",
        "fixed it.", "ありがとう。", "こんにちは", "test passed", "failed again"]


def corpus(n):
    rnd = random.Random(20261221)
    lines = []
    for _ in range(n):
        lines.append(rnd.choice(SUBJECTS) + rnd.choice(MIDDLES) + rnd.choice(ENDS))
    return lines


CASES = [
    "きょうは晴れです。",
    "東京の天気は雨でした。",
    "git pushでテストが通りました。",
    "main.cppを直します",
    "hello world",
    "Pythonのコードを読みました",
    "未知の漢字「鬱」も",
    "ＡＢＣ全角",
    "tabs\tand\nlines",
    "ゃゅょ　ー",
    "a b  c",
    "絵文字😀",
]


def main():
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "corpus.txt")
        with open(path, "w", encoding="utf-8") as f:
            f.write("\n".join(corpus(3000)) + "\n")
        prefix = os.path.join(tmp, "m")
        spm.SentencePieceTrainer.train(
            input=path, model_prefix=prefix, model_type="unigram", vocab_size=500,
            character_coverage=1.0, byte_fallback=True, normalization_rule_name="identity",
            add_dummy_prefix=True, remove_extra_whitespaces=False, split_digits=False,
            hard_vocab_limit=False, unk_id=0, bos_id=1, eos_id=2, pad_id=-1, num_threads=1,
            minloglevel=2)
        sp = spm.SentencePieceProcessor(model_file=prefix + ".model")
    with open(os.path.join(HERE, "spm_vocab.txt"), "w", encoding="ascii") as f:
        for i in range(sp.get_piece_size()):
            if sp.is_unknown(i):
                t = 2
            elif sp.is_control(i):
                t = 3
            elif sp.is_unused(i):
                t = 5
            elif sp.is_byte(i):
                t = 6
            else:
                t = 1
            f.write("%d %d %r %s\n" % (i, t, float(sp.get_score(i)), sp.id_to_piece(i).encode("utf-8").hex()))
    with open(os.path.join(HERE, "spm_cases.txt"), "w", encoding="ascii") as f:
        for text in CASES:
            ids = sp.encode(text)
            f.write(text.encode("utf-8").hex() + " " + " ".join(str(i) for i in ids) + "\n")


if __name__ == "__main__":
    main()
