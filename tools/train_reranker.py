#!/usr/bin/python3
"""Train the small re-ranking language model from the open corpus.

The reranker asks a tiny llama model how likely each of a few candidate texts is
between a left and a right context. This script builds that model from the sentences
in ../shared/corpus/*.txt beside the repository, or $KIROE_CORPUS_DIR (sources and
licences in SOURCES.md there):

  1. a unigram vocabulary (sentencepiece, byte fallback, no normalisation, spaces as
     "▁"), with the three writing-style tags as user-defined pieces;
  2. a llama transformer whose layers are written out here by hand so that they compute
     what the C++ runtime computes: RMSNorm with epsilon 1e-5 inside the square root,
     rotary embedding on adjacent pairs (2i, 2i+1), grouped key/value heads, SwiGLU,
     no biases, the output matrix tied to the token embedding;
  3. training on examples laid out the way the runtime builds its prompt:
        <s> [style tag] ▁left-context candidate right-context
     with the left context at most the last 64 characters, the right at most the
     first 24, each piece tokenised on its own, as the runtime does.

Retrain the committed model (90 minutes on 4 threads), then export it:

    /usr/bin/python3 tools/train_reranker.py vocab
    nohup /usr/bin/python3 tools/train_reranker.py train --threads 4 --minutes 90 --steps 40000 \
        > build-train/train.log 2>&1 &                   # --threads N (at most 6)
    /usr/bin/python3 tools/train_reranker.py eval        # held-out perplexity
    /usr/bin/python3 tools/export_gguf.py --checkpoint build-train/step-12000.pt
                                                         # data/reranker/*.gguf + reference

The committed model is the run's snapshot at step 12,000, the best of its snapshots on
the conversion's development split (data/reranker/README.md).

Everything is seeded; held-out text is every 50th block of 200 consecutive lines of
each corpus file (see `is_heldout`), never seen by the vocabulary or the model.
Scratch files (vocabulary, checkpoints, log) go to build-train/ in the source tree.
"""

import argparse
import json
import math
import os
import random
import sys
import time
import zlib
from pathlib import Path

# Set before torch loads: its OpenMP pool and OpenBLAS's own threads otherwise both
# take every core and, on a busy machine, spin against each other.
os.environ.setdefault("OMP_NUM_THREADS", "6")
os.environ.setdefault("OPENBLAS_NUM_THREADS", "6")

SOURCE_DIR = Path(__file__).resolve().parent.parent
CORPUS_DIR = Path(os.environ.get("KIROE_CORPUS_DIR", SOURCE_DIR.parent / "shared" / "corpus"))
WORK_DIR = SOURCE_DIR / "build-train"
# General-domain prose and technical documentation. Left out: gitlab_handbook.txt
# (machine-assisted translation) and laws.txt (statutes), whose narrower registers
# would pull the model away from what users type.
CORPUS_FILES = ["livedoor.txt", "aozora.txt", "tatoeba.txt", "wac.txt", "jaquad.txt",
                "stockmark_ner.txt", "jglue.txt", "wikinews.txt", "react_docs.txt",
                "vue_docs.txt", "python_docs.txt", "rust_book.txt", "symfony_docs.txt",
                "libreoffice_help.txt", "gimp_help.txt"]

STYLE_TAGS = {"standard": "[表記:標準]", "hard": "[表記:硬め]", "kana": "[表記:かな]"}
SPACE_MARK = "\u2581"
LEFT_CHARS = 64
RIGHT_CHARS = 24

# Model shape. Row lengths are multiples of 256 so that every matrix can also be
# stored as Q4_K.
CONFIG = dict(vocab=4000, hidden=256, ffn=512, layers=4, heads=4, kv_heads=2,
              context=256, rope_base=10000.0, rms_eps=1e-5)


def is_heldout(line_no: int) -> bool:
    return (line_no // 200) % 50 == 7


def in_conversion_eval(line: str) -> bool:
    """The sentences the conversion evaluation sets are drawn from (the held-out set
    and the development split of tools/corpus_counts.py); never trained on."""
    return zlib.crc32(line.strip().encode("utf-8")) % 400 in (7, 13)


def read_corpus():
    """{file name: list of lines}, in file order."""
    out = {}
    for name in CORPUS_FILES:
        with open(CORPUS_DIR / name, encoding="utf-8") as f:
            out[name] = [ln.rstrip("\n") for ln in f]
    return out


# --------------------------------------------------------------------------- vocab

def cmd_vocab(args):
    import sentencepiece as spm
    WORK_DIR.mkdir(exist_ok=True)
    corpus = read_corpus()
    sample = WORK_DIR / "vocab_train.txt"
    rng = random.Random(1)
    with open(sample, "w", encoding="utf-8") as f:
        for name, lines in corpus.items():
            for i, ln in enumerate(lines):
                if not is_heldout(i) and not in_conversion_eval(ln) and rng.random() < 0.5:
                    f.write(ln + "\n")
    spm.SentencePieceTrainer.train(
        input=str(sample), model_prefix=str(WORK_DIR / "vocab"), model_type="unigram",
        vocab_size=CONFIG["vocab"], character_coverage=0.9995, byte_fallback=True,
        normalization_rule_name="identity", add_dummy_prefix=False,
        remove_extra_whitespaces=False, split_digits=False,
        user_defined_symbols=list(STYLE_TAGS.values()),
        unk_id=0, bos_id=1, eos_id=2, pad_id=-1,
        input_sentence_size=2_000_000, shuffle_input_sentence=True, seed_sentencepiece_size=1_000_000,
        num_threads=8, max_sentencepiece_length=8, train_extremely_large_corpus=False)
    print("vocabulary written to", WORK_DIR / "vocab.model")


class Tokenizer:
    """Encodes the way the runtime does: spaces become "▁", the prefix flag puts one
    "▁" in front unless the text already starts with it, no other change."""

    def __init__(self, model_path):
        import sentencepiece as spm
        self.sp = spm.SentencePieceProcessor(model_file=str(model_path))
        self.bos = self.sp.bos_id()

    def encode(self, text, prefix):
        if not text:
            return []
        text = text.replace(" ", SPACE_MARK)
        if prefix and not text.startswith(SPACE_MARK):
            text = SPACE_MARK + text
        return self.sp.encode(text)


# --------------------------------------------------------------------------- model

def build_model_class():
    import torch
    import torch.nn as nn
    import torch.nn.functional as F

    class RMSNorm(nn.Module):
        def __init__(self, n, eps):
            super().__init__()
            self.eps = eps
            self.weight = nn.Parameter(torch.ones(n))

        def forward(self, x):
            return x * torch.rsqrt(self.eps + x.pow(2).mean(-1, keepdim=True)) * self.weight

    def rope_tables(ctx, rot, base):
        # Single-precision power, as the runtime computes its tables.
        i = torch.arange(rot // 2, dtype=torch.float32)
        inv = 1.0 / torch.pow(torch.tensor(base, dtype=torch.float32), (2.0 * i) / rot)
        ang = torch.arange(ctx, dtype=torch.float32)[:, None] * inv[None, :]
        return torch.cos(ang), torch.sin(ang)

    def apply_rope(e, cos, sin):
        # e: [B, H, T, D]; pairs (2i, 2i+1) of the first `rot` elements turn by the
        # angle of their position; the rest pass unchanged.
        rot = cos.shape[-1] * 2
        T = e.shape[2]
        c, s = cos[:T], sin[:T]
        r, rest = e[..., :rot], e[..., rot:]
        a, b = r[..., 0::2], r[..., 1::2]
        out = torch.stack((a * c - b * s, b * c + a * s), dim=-1).flatten(-2)
        return torch.cat((out, rest), dim=-1) if rest.shape[-1] else out

    class Block(nn.Module):
        def __init__(self, cfg):
            super().__init__()
            h, hd = cfg["hidden"], cfg["hidden"] // cfg["heads"]
            self.n_heads, self.n_kv, self.hd = cfg["heads"], cfg["kv_heads"], hd
            self.attn_norm = RMSNorm(h, cfg["rms_eps"])
            self.wq = nn.Linear(h, h, bias=False)
            self.wk = nn.Linear(h, self.n_kv * hd, bias=False)
            self.wv = nn.Linear(h, self.n_kv * hd, bias=False)
            self.wo = nn.Linear(h, h, bias=False)
            self.ffn_norm = RMSNorm(h, cfg["rms_eps"])
            self.w_gate = nn.Linear(h, cfg["ffn"], bias=False)
            self.w_up = nn.Linear(h, cfg["ffn"], bias=False)
            self.w_down = nn.Linear(cfg["ffn"], h, bias=False)

        def forward(self, x, cos, sin, mask):
            B, T, _ = x.shape
            xb = self.attn_norm(x)
            q = self.wq(xb).view(B, T, self.n_heads, self.hd).transpose(1, 2)
            k = self.wk(xb).view(B, T, self.n_kv, self.hd).transpose(1, 2)
            v = self.wv(xb).view(B, T, self.n_kv, self.hd).transpose(1, 2)
            q, k = apply_rope(q, cos, sin), apply_rope(k, cos, sin)
            # Query head h reads key/value head h // (heads per key/value head). The
            # query heads of one key/value head are stacked as rows of one matrix, so
            # each product is one larger multiplication per key/value head instead of
            # one small one per query head, and the keys and values are not copied.
            rep = self.n_heads // self.n_kv
            q = q.reshape(B, self.n_kv, rep * T, self.hd)
            att = (q @ k.transpose(-2, -1)).view(B, self.n_kv, rep, T, T)
            att = (att * (1.0 / math.sqrt(self.hd)) + mask[:T, :T]).softmax(-1)
            y = (att.view(B, self.n_kv, rep * T, T) @ v).view(B, self.n_heads, T, self.hd)
            y = y.transpose(1, 2).reshape(B, T, -1)
            x = x + self.wo(y)
            xb = self.ffn_norm(x)
            return x + self.w_down(F.silu(self.w_gate(xb)) * self.w_up(xb))

    class Llama(nn.Module):
        def __init__(self, cfg):
            super().__init__()
            self.cfg = cfg
            self.tok = nn.Embedding(cfg["vocab"], cfg["hidden"])
            self.blocks = nn.ModuleList(Block(cfg) for _ in range(cfg["layers"]))
            self.norm = RMSNorm(cfg["hidden"], cfg["rms_eps"])
            cos, sin = rope_tables(cfg["context"], cfg["hidden"] // cfg["heads"], cfg["rope_base"])
            self.register_buffer("cos", cos, persistent=False)
            self.register_buffer("sin", sin, persistent=False)
            # Additive causal mask: -inf above the diagonal. Padding sits at the end of
            # a row, so every row keeps at least its own position.
            mask = torch.full((cfg["context"], cfg["context"]), float("-inf")).triu(1)
            self.register_buffer("mask", mask, persistent=False)
            for name, p in self.named_parameters():
                if p.dim() == 2:
                    std = 0.02
                    if name.endswith("wo.weight") or name.endswith("w_down.weight"):
                        std = 0.02 / math.sqrt(2 * cfg["layers"])
                    nn.init.normal_(p, 0.0, std)

        def forward(self, ids):
            x = self.tok(ids)
            for b in self.blocks:
                x = b(x, self.cos, self.sin, self.mask)
            return self.norm(x) @ self.tok.weight.t()

    return Llama


# --------------------------------------------------------------------------- data

def kanji_share(text):
    n = sum(1 for ch in text if "\u4e00" <= ch <= "\u9fff" or "\u3400" <= ch <= "\u4dbf")
    return n / max(1, len(text))


def style_for(text, rng):
    """Untagged sometimes (the "none" setting); Standard for most text, since that is
    the default; Hard for kanji-dense and Kana for kana-dense sentences."""
    r = rng.random()
    if r < 0.15:
        return None
    share = kanji_share(text)
    if r < 0.55:
        if share >= 0.40:
            return "hard"
        if share <= 0.12:
            return "kana"
    return "standard"


class Examples:
    """Draws prompt-shaped examples from a list of (file, line) sentences."""

    def __init__(self, corpus, tok, heldout, seed):
        self.tok = tok
        self.rng = random.Random(seed)
        self.files = []  # (lines, usable indices)
        for name in CORPUS_FILES:
            lines = corpus[name]
            idx = [i for i in range(len(lines))
                   if is_heldout(i) == heldout and (heldout or not in_conversion_eval(lines[i]))]
            self.files.append((name, lines, idx))
        self.weights = [len(f[2]) for f in self.files]
        # Pre-encode the style tags once.
        self.tag_ids = {k: tok.encode(v, True) for k, v in STYLE_TAGS.items()}

    def example(self):
        rng = self.rng
        name, lines, idx = rng.choices(self.files, weights=self.weights)[0]
        i = idx[rng.randrange(len(idx))]
        line = lines[i]
        # Tatoeba lines are unrelated sentences; elsewhere the previous lines are the
        # text the user typed before.
        before = ""
        if name != "tatoeba.txt":
            j = i - 1
            while (j >= 0 and len(before) < LEFT_CHARS and is_heldout(j) == is_heldout(i)
                   and not in_conversion_eval(lines[j])):
                before = lines[j] + before
                j -= 1
        start = 0 if rng.random() < 0.3 else rng.randrange(len(line))
        left = before + line[:start]
        if rng.random() < 0.12:
            left = ""
        elif len(left) > LEFT_CHARS:
            left = left[-LEFT_CHARS:]
        if left and rng.random() < 0.25:
            left = left[-rng.randint(1, len(left)):]
        rest = len(line) - start
        if rng.random() < 0.35:
            n = rest
        else:
            n = min(rest, rng.randint(1, 12))
        cand = line[start:start + n]
        after = line[start + n:]
        if rng.random() < 0.4:
            right = ""
        else:
            right = after[:rng.randint(1, RIGHT_CHARS)] if after else ""
        style = style_for(line, rng)
        ids, tagged, _ = self.encode(style, left, cand, right)
        return ids, tagged

    def encode(self, style, left, cand, right):
        return prompt_layout(self.tok, style, left, cand, right)


def prompt_layout(tok, style, left, cand, right):
    """(ids, length of start token and tag): the sequence the reranker scores, the
    start token, the style tag and the left context (the prompt), then the candidate
    with a leading "▁" only when the left context is blank, then the right context.
    Contexts are cut to what the reranker keeps: the last 64 and the first 24
    characters."""
    left = left[-LEFT_CHARS:]
    right = right[:RIGHT_CHARS]
    ids = [tok.bos]
    if style is not None:
        ids += tok.encode(STYLE_TAGS[style], True)
    tagged = len(ids)
    if left:
        ids += tok.encode(left, True)
    prompt = len(ids)
    ids += tok.encode(cand, not left.strip())
    ids += tok.encode(right, False)
    return ids[:CONFIG["context"]], tagged, prompt


def batches(examples, batch_size, pool=128):
    """Padded batches: ids [B, T] and loss targets [B, T] (-100 where nothing is
    predicted: padding and the style tag, which the runtime always supplies).
    Examples are drawn `pool` batches at a time and grouped by length, so that little
    of each batch is padding: with 128 batches about 93 % of the positions are
    predicted, against 77 % with 8."""
    import torch
    while True:
        drawn = sorted((examples.example() for _ in range(batch_size * pool)), key=lambda e: len(e[0]))
        groups = [drawn[k:k + batch_size] for k in range(0, len(drawn), batch_size)]
        examples.rng.shuffle(groups)
        for seqs in groups:
            T = max(len(s) for s, _ in seqs)
            ids = torch.zeros(len(seqs), T, dtype=torch.long)
            tgt = torch.full((len(seqs), T), -100, dtype=torch.long)
            for b, (s, tagged) in enumerate(seqs):
                ids[b, :len(s)] = torch.tensor(s)
                t = torch.tensor(s[1:] + [-100])
                t[:max(0, tagged - 1)] = -100
                tgt[b, :len(s)] = t
            yield ids, tgt


# --------------------------------------------------------------------------- train

def set_threads(n=6):
    # On a shared machine more threads than free cores make every step several times
    # slower (the BLAS and OpenMP pools spin against each other); other developers
    # share this machine, so never more than 6.
    import torch
    torch.set_num_threads(min(6, n))
    torch.manual_seed(1)


def load_checkpoint(path):
    import torch
    Llama = build_model_class()
    ck = torch.load(path, map_location="cpu")
    model = Llama(ck["config"])
    model.load_state_dict(ck["model"])
    model.eval()
    return model, ck


def evaluate(model, corpus, tok, n_examples=2000, batch_size=50):
    """Mean next-token loss over prompt-shaped held-out examples (fixed seed, so the
    same examples every time) and the perplexity per token."""
    import torch
    import torch.nn.functional as F
    ex = Examples(corpus, tok, heldout=True, seed=12345)
    # The pool stays at 8 so that the examples, and so the figures, stay those of
    # earlier runs.
    gen = batches(ex, batch_size, pool=8)
    total, count = 0.0, 0
    with torch.no_grad():
        for _ in range(n_examples // batch_size):
            ids, tgt = next(gen)
            logits = model(ids)
            loss = F.cross_entropy(logits.view(-1, logits.shape[-1]), tgt.view(-1),
                                   ignore_index=-100, reduction="sum")
            total += loss.item()
            count += int((tgt != -100).sum())
    return total / count, math.exp(total / count)


def cmd_train(args):
    import torch
    import torch.nn.functional as F
    set_threads(args.threads)
    tok = Tokenizer(WORK_DIR / "vocab.model")
    corpus = read_corpus()
    cfg = dict(CONFIG)
    cfg["vocab"] = tok.sp.get_piece_size()
    Llama = build_model_class()
    model = Llama(cfg)
    n_params = sum(p.numel() for p in model.parameters())
    print(f"parameters: {n_params:,}", flush=True)
    opt = torch.optim.AdamW(model.parameters(), lr=args.lr, betas=(0.9, 0.95),
                            weight_decay=0.1)
    step0 = 0
    ck_path = WORK_DIR / "checkpoint.pt"
    if args.resume and ck_path.exists():
        ck = torch.load(ck_path, map_location="cpu")
        model.load_state_dict(ck["model"])
        opt.load_state_dict(ck["opt"])
        step0 = ck["step"]
        print("resumed at step", step0, flush=True)
    ex = Examples(corpus, tok, heldout=False, seed=1 + step0)
    gen = batches(ex, args.batch)
    warm = max(1, args.steps // 50)

    budget = args.minutes * 60.0

    def progress(step):
        # Whichever ends first, the step count or the time budget, finishes the
        # schedule: a loaded machine gets a shorter but complete cosine decay.
        return max((step - warm) / max(1, args.steps - warm), (time.time() - t0) / budget)

    def lr_at(step):
        if step < warm:
            return args.lr * (step + 1) / warm
        p = min(1.0, progress(step))
        return args.lr * (0.1 + 0.9 * 0.5 * (1 + math.cos(math.pi * p)))

    t0 = time.time()
    tokens = 0
    model.train()
    for step in range(step0, args.steps):
        if step >= warm and progress(step) >= 1.0:
            break
        for g in opt.param_groups:
            g["lr"] = lr_at(step)
        ids, tgt = next(gen)
        logits = model(ids)
        loss = F.cross_entropy(logits.view(-1, logits.shape[-1]), tgt.view(-1), ignore_index=-100)
        opt.zero_grad(set_to_none=True)
        loss.backward()
        torch.nn.utils.clip_grad_norm_(model.parameters(), 1.0)
        opt.step()
        tokens += int((tgt != -100).sum())
        if step % 50 == 0 or step == args.steps - 1:
            dt = time.time() - t0
            print(f"step {step} loss {loss.item():.4f} lr {lr_at(step):.2e} "
                  f"tok/s {tokens / max(dt, 1e-9):.0f} elapsed {dt:.0f}s", flush=True)
        if (step + 1) % args.save_every == 0:
            tmp = WORK_DIR / "checkpoint.pt.tmp"
            torch.save({"model": model.state_dict(), "opt": opt.state_dict(), "step": step + 1,
                        "config": cfg}, tmp)
            os.replace(tmp, ck_path)
        if args.eval_every and (step + 1) % args.eval_every == 0:
            model.eval()
            loss_h, ppl = evaluate(model, corpus, tok, n_examples=500)
            model.train()
            print(f"held-out step {step + 1} loss {loss_h:.4f} ppl {ppl:.2f}", flush=True)
            # Kept, so that an earlier point of the run can still be exported.
            torch.save({"model": model.state_dict(), "step": step + 1, "config": cfg,
                        "tokens": tokens, "seconds": time.time() - t0},
                       WORK_DIR / f"step-{step + 1}.pt")
    torch.save({"model": model.state_dict(), "step": step + 1, "config": cfg,
                "tokens": tokens, "seconds": time.time() - t0}, WORK_DIR / "final.pt")
    print(f"done after {step + 1} steps, {tokens} tokens, {time.time() - t0:.0f}s", flush=True)


def cmd_eval(args):
    set_threads(args.threads)
    tok = Tokenizer(WORK_DIR / "vocab.model")
    model, ck = load_checkpoint(WORK_DIR / args.checkpoint)
    loss, ppl = evaluate(model, read_corpus(), tok)
    print(json.dumps({"step": ck["step"], "heldout_loss": round(loss, 4),
                      "heldout_ppl_per_token": round(ppl, 2)}))


def cmd_bench(args):
    """A few steps to measure speed before choosing --steps."""
    args.steps, args.resume, args.save_every, args.eval_every = 20, False, 10**9, 0
    args.minutes = 1e9
    cmd_train(args)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    sub = ap.add_subparsers(dest="cmd", required=True)
    sub.add_parser("vocab")
    for name in ("train", "bench"):
        t = sub.add_parser(name)
        t.add_argument("--steps", type=int, default=20000)
        t.add_argument("--minutes", type=float, default=55.0)
        t.add_argument("--threads", type=int, default=6)
        t.add_argument("--batch", type=int, default=32)
        t.add_argument("--lr", type=float, default=2e-3)
        t.add_argument("--save-every", type=int, default=250)
        t.add_argument("--eval-every", type=int, default=1500)
        t.add_argument("--resume", action="store_true")
    e = sub.add_parser("eval")
    e.add_argument("--checkpoint", default="final.pt")
    e.add_argument("--threads", type=int, default=6)
    args = ap.parse_args()
    {"vocab": cmd_vocab, "train": cmd_train, "eval": cmd_eval, "bench": cmd_bench}[args.cmd](args)


if __name__ == "__main__":
    main()
