#!/usr/bin/python3
"""Export the trained re-ranking model as GGUF files the reranker loads, with the
reference log-probabilities that pin the runtime to the training code.

    /usr/bin/python3 tools/export_gguf.py [--checkpoint build-train/final.pt]

writes
  data/reranker/kiroe-reranker.gguf       Q8_0 matrices, the model the system installs
  data/reranker/kiroe-reranker-f16.gguf   F16 matrices, the same model, whose closer
                                          agreement with torch catches subtler faults
  data/reranker/reference_logprobs.json   torch's next-token log-probabilities and
                                          candidate scores on held-out sentences

The layout is llama's: "token_embd.weight" [hidden, vocab] (also the output matrix:
no "output.weight" is written), "output_norm.weight", and per layer
"blk.N.attn_norm/attn_q/attn_k/attn_v/attn_output/ffn_norm/ffn_gate/ffn_up/ffn_down".
A torch Linear weight [out, in] is already row-major with one row per output, which
is GGUF's [in, out]; no permutation of the query and key rows is needed because the
training code rotates adjacent pairs, as the runtime does.

With --runtime PATH-TO-kiroe-rerank-logprobs the references are also run through the
C++ runtime and the largest differences printed for each file.
"""

import argparse
import json
import math
import struct
import subprocess
import sys
from pathlib import Path

import numpy as np

sys.path.insert(0, str(Path(__file__).resolve().parent))
import train_reranker as tr  # noqa: E402

DATA_DIR = tr.SOURCE_DIR / "data" / "reranker"
MODEL_NAME = "kiroe-reranker-ja"

# GGUF value types and tensor types used here.
GGUF_U32, GGUF_F32, GGUF_STR, GGUF_ARR, GGUF_I32 = 4, 6, 8, 9, 5
GGML_F32, GGML_F16, GGML_Q8_0 = 0, 1, 8
FILE_TYPE = {GGML_F16: 1, GGML_Q8_0: 7}  # llama's general.file_type numbering


# --------------------------------------------------------------------------- writing

def _str(s):
    b = s.encode("utf-8")
    return struct.pack("<Q", len(b)) + b


def _value(v):
    """(type code, encoded bytes) of a metadata value."""
    if isinstance(v, bool):
        raise TypeError("no booleans are written")
    if isinstance(v, str):
        return GGUF_STR, _str(v)
    if isinstance(v, int):
        return GGUF_U32, struct.pack("<I", v)
    if isinstance(v, float):
        return GGUF_F32, struct.pack("<f", v)
    if isinstance(v, tuple) and v[0] == "i32[]":
        return GGUF_ARR, struct.pack("<IQ", GGUF_I32, len(v[1])) + np.asarray(v[1], "<i4").tobytes()
    if isinstance(v, tuple) and v[0] == "f32[]":
        return GGUF_ARR, struct.pack("<IQ", GGUF_F32, len(v[1])) + np.asarray(v[1], "<f4").tobytes()
    if isinstance(v, list) and all(isinstance(x, str) for x in v):
        return GGUF_ARR, struct.pack("<IQ", GGUF_STR, len(v)) + b"".join(_str(x) for x in v)
    raise TypeError(f"unsupported metadata value {type(v)}")


def quantize_q8_0(w):
    """Rows of 32-value blocks: a half-float scale amax/127 and 32 signed bytes, the
    values rounded half away from zero (ggml's reference quantiser)."""
    w = np.asarray(w, np.float32)
    assert w.shape[-1] % 32 == 0
    blocks = w.reshape(-1, 32)
    amax = np.abs(blocks).max(axis=1)
    d = (amax / np.float32(127.0)).astype(np.float32)
    inv = np.where(d > 0, np.float32(1.0) / np.where(d > 0, d, 1), 0).astype(np.float32)
    x = blocks * inv[:, None]
    q = np.clip(np.sign(x) * np.floor(np.abs(x) + np.float32(0.5)), -127, 127).astype(np.int8)
    out = np.empty((blocks.shape[0], 34), np.uint8)
    out[:, :2] = d.astype("<f2").view(np.uint8).reshape(-1, 2)
    out[:, 2:] = q.view(np.uint8)
    return out.tobytes()


def dequantize_q8_0(data, shape):
    raw = np.frombuffer(data, np.uint8).reshape(-1, 34)
    d = raw[:, :2].copy().view("<f2").astype(np.float32)
    q = raw[:, 2:].copy().view(np.int8).astype(np.float32)
    return (d * q).reshape(shape)


def encode_tensor(w, ggml_type):
    w = np.ascontiguousarray(w, np.float32)
    if ggml_type == GGML_F32:
        return w.astype("<f4").tobytes()
    if ggml_type == GGML_F16:
        return w.astype("<f2").tobytes()
    if ggml_type == GGML_Q8_0:
        return quantize_q8_0(w)
    raise ValueError(ggml_type)


def stored_weights(w, ggml_type):
    """The float values the runtime reads back from a stored tensor."""
    w = np.asarray(w, np.float32)
    if ggml_type == GGML_F32:
        return w
    if ggml_type == GGML_F16:
        return w.astype(np.float16).astype(np.float32)
    return dequantize_q8_0(quantize_q8_0(w), w.shape)


def write_gguf(path, metadata, tensors, alignment=32):
    """tensors: list of (name, numpy array [rows, cols] or [n], ggml type)."""
    head = bytearray(b"GGUF" + struct.pack("<IQQ", 3, len(tensors), len(metadata)))
    for key, value in metadata.items():
        code, enc = _value(value)
        head += _str(key) + struct.pack("<I", code) + enc
    blobs, offset = [], 0
    for name, arr, ggml_type in tensors:
        data = encode_tensor(arr, ggml_type)
        dims = list(reversed(arr.shape))  # GGUF lists the row length first
        head += _str(name) + struct.pack("<I", len(dims)) + b"".join(struct.pack("<Q", d) for d in dims)
        head += struct.pack("<IQ", ggml_type, offset)
        pad = (-len(data)) % alignment
        blobs.append(data + b"\0" * pad)
        offset += len(data) + pad
    head += b"\0" * ((-len(head)) % alignment)
    tmp = Path(str(path) + ".tmp")
    with open(tmp, "wb") as f:
        f.write(head)
        for b in blobs:
            f.write(b)
    tmp.replace(path)


# --------------------------------------------------------------------------- model

def vocabulary(sp):
    """Pieces, scores and token types (1 normal, 2 unknown, 3 control, 4 user-defined,
    5 unused, 6 byte: sentencepiece's numbering, which the reader expects). This
    sentencepiece cannot say which pieces are user-defined; ours are the style tags."""
    tags = set(tr.STYLE_TAGS.values())
    pieces, scores, types = [], [], []
    for i in range(sp.get_piece_size()):
        piece = sp.id_to_piece(i)
        if sp.is_unknown(i):
            kind = 2
        elif sp.is_control(i):
            kind = 3
        elif sp.is_byte(i):
            kind = 6
        elif sp.is_unused(i):
            kind = 5
        elif piece in tags:
            kind = 4
        else:
            kind = 1
        pieces.append(piece)
        scores.append(float(sp.get_score(i)))
        types.append(kind)
    return pieces, scores, types


def gguf_tensors(state, cfg, matrix_type):
    def t(name):
        return state[name].detach().cpu().numpy().astype(np.float32)

    out = [("token_embd.weight", t("tok.weight"), matrix_type),
           ("output_norm.weight", t("norm.weight"), GGML_F32)]
    for i in range(cfg["layers"]):
        p = f"blocks.{i}."
        out += [
            (f"blk.{i}.attn_norm.weight", t(p + "attn_norm.weight"), GGML_F32),
            (f"blk.{i}.attn_q.weight", t(p + "wq.weight"), matrix_type),
            (f"blk.{i}.attn_k.weight", t(p + "wk.weight"), matrix_type),
            (f"blk.{i}.attn_v.weight", t(p + "wv.weight"), matrix_type),
            (f"blk.{i}.attn_output.weight", t(p + "wo.weight"), matrix_type),
            (f"blk.{i}.ffn_norm.weight", t(p + "ffn_norm.weight"), GGML_F32),
            (f"blk.{i}.ffn_gate.weight", t(p + "w_gate.weight"), matrix_type),
            (f"blk.{i}.ffn_up.weight", t(p + "w_up.weight"), matrix_type),
            (f"blk.{i}.ffn_down.weight", t(p + "w_down.weight"), matrix_type),
        ]
    return out


def gguf_metadata(cfg, sp, matrix_type):
    pieces, scores, types = vocabulary(sp)
    head_dim = cfg["hidden"] // cfg["heads"]
    return {
        "general.architecture": "llama",
        "general.name": MODEL_NAME,
        "general.alignment": 32,
        "general.file_type": FILE_TYPE[matrix_type],
        "llama.context_length": cfg["context"],
        "llama.embedding_length": cfg["hidden"],
        "llama.feed_forward_length": cfg["ffn"],
        "llama.block_count": cfg["layers"],
        "llama.attention.head_count": cfg["heads"],
        "llama.attention.head_count_kv": cfg["kv_heads"],
        "llama.attention.key_length": head_dim,
        "llama.rope.dimension_count": head_dim,
        "llama.rope.freq_base": float(cfg["rope_base"]),
        "llama.attention.layer_norm_rms_epsilon": float(cfg["rms_eps"]),
        "tokenizer.ggml.model": "llama",
        "tokenizer.ggml.tokens": pieces,
        "tokenizer.ggml.scores": ("f32[]", scores),
        "tokenizer.ggml.token_type": ("i32[]", types),
        "tokenizer.ggml.bos_token_id": sp.bos_id(),
        "tokenizer.ggml.eos_token_id": sp.eos_id(),
        "tokenizer.ggml.unknown_token_id": sp.unk_id(),
    }


# --------------------------------------------------------------------------- references

def heldout_sentences(corpus, per_file):
    """The first sentences of the held-out blocks of each file (10 to 40 characters)
    with the sentence before them as left context. Tatoeba's lines are unrelated, so
    they get none."""
    out = []
    for name in tr.CORPUS_FILES:
        lines = corpus[name]
        taken = 0
        for i, ln in enumerate(lines):
            if taken == per_file:
                break
            if not tr.is_heldout(i) or not 10 <= len(ln) <= 40:
                continue
            left = "" if name == "tatoeba.txt" or not tr.is_heldout(i - 1) else lines[i - 1]
            out.append({"source": name, "left": left[-tr.LEFT_CHARS:], "text": ln})
            taken += 1
    return out


# Homophone choices an input method faces, each with the context that decides it.
SCORE_CASES = [
    ("明日の", "に出席します。", "standard", ["会議", "会期", "怪奇"]),
    ("", "は晴れです。", "standard", ["今日", "京", "教"]),
    ("駅の近くで", "を見かけた。", "standard", ["友達", "共立", "供達"]),
    ("電車が", "しました。", "hard", ["遅延", "地縁", "知円"]),
    ("わたしは", "がすきです。", "kana", ["ねこ", "猫", "寝子"]),
    ("雨が", "", "none", ["降った。", "振った。", "古田。"]),
    ("  ", "", "standard", ["機会", "機械", "奇怪"]),
]

STYLE_OF = {"standard": "standard", "hard": "hard", "kana": "kana", "none": None}


def torch_logprobs(model, ids):
    """log P(ids[k] | ids[:k]) for k >= 1, in float64 from the float32 logits."""
    import torch
    with torch.no_grad():
        logits = model(torch.tensor([ids]))[0].double()
    lp = torch.log_softmax(logits, dim=-1)
    return [float(lp[k - 1, ids[k]]) for k in range(1, len(ids))]


def torch_score(model, tok, left, right, style, cand, ctx):
    """The candidate's score as the reranker computes it, with the layout the model
    was trained on."""
    ids, _, prompt = tr.prompt_layout(tok, style, left, cand, right)
    if len(ids) == prompt or prompt >= ctx:
        return None
    n = min(len(ids) - prompt, ctx - prompt)
    lps = torch_logprobs(model, ids[:prompt + n])[prompt - 1:]
    return float(sum(lps) / (((n + 5.0) / 6.0) ** 0.6))


def with_stored_weights(model, matrix_type):
    """A copy of the model whose matrices hold exactly the values stored in the file,
    to tell the error of the stored encoding from that of the runtime's arithmetic."""
    import copy
    import torch
    m = copy.deepcopy(model)
    with torch.no_grad():
        for name, p in m.named_parameters():
            if p.dim() == 2:
                p.copy_(torch.from_numpy(stored_weights(p.numpy(), matrix_type)))
    return m


def references(model, tok, corpus, cfg):
    sentences = []
    styles = ["standard", "hard", "kana", None]
    for k, s in enumerate(heldout_sentences(corpus, per_file=3)):
        style = styles[k % len(styles)]
        left = s["left"]
        ids, _, prompt = tr.prompt_layout(tok, style, left, s["text"], "")
        sentences.append({"source": s["source"], "style": style or "none", "left": left,
                          "text": s["text"], "prompt_len": prompt,
                          "ids": ids, "logprobs": [round(x, 6) for x in torch_logprobs(model, ids)]})
    scores = []
    for left, right, style, cands in SCORE_CASES:
        sc = [torch_score(model, tok, left, right, STYLE_OF[style], c, cfg["context"]) for c in cands]
        scores.append({"left": left, "right": right, "style": style, "candidates": cands,
                       "scores": [round(x, 6) for x in sc]})
    return sentences, scores


def max_diffs(a_model, b_model, sentences):
    worst = 0.0
    for s in sentences:
        a = torch_logprobs(a_model, s["ids"])
        b = torch_logprobs(b_model, s["ids"])
        worst = max(worst, max(abs(x - y) for x, y in zip(a, b)))
    return worst


def run_runtime(tool, model_path, requests):
    p = subprocess.run([str(tool), str(model_path)], input="\n".join(json.dumps(r, ensure_ascii=False) for r in requests) + "\n",
                       capture_output=True, text=True, check=True)
    return [json.loads(line) for line in p.stdout.splitlines() if line.strip()]


def main():
    ap = argparse.ArgumentParser(description="Export the trained reranker to GGUF.")
    ap.add_argument("--checkpoint", default=str(tr.WORK_DIR / "final.pt"))
    ap.add_argument("--runtime", help="path of kiroe-rerank-logprobs, to compare with the C++ runtime")
    args = ap.parse_args()
    tr.set_threads()

    model, ck = tr.load_checkpoint(args.checkpoint)
    cfg = ck["config"]
    tok = tr.Tokenizer(tr.WORK_DIR / "vocab.model")
    state = model.state_dict()
    DATA_DIR.mkdir(parents=True, exist_ok=True)

    files = {GGML_Q8_0: DATA_DIR / "kiroe-reranker.gguf", GGML_F16: DATA_DIR / "kiroe-reranker-f16.gguf"}
    for mtype, path in files.items():
        write_gguf(path, gguf_metadata(cfg, tok.sp, mtype), gguf_tensors(state, cfg, mtype))
        print(f"wrote {path} ({path.stat().st_size:,} bytes)")

    corpus = tr.read_corpus()
    sentences, scores = references(model, tok, corpus, cfg)
    n_params = sum(p.numel() for p in model.parameters())
    weight_err = {name: max_diffs(model, with_stored_weights(model, t), sentences)
                  for t, name in ((GGML_F16, "F16"), (GGML_Q8_0, "Q8_0"))}
    for name, err in weight_err.items():
        print(f"largest log-probability change from {name} weights alone: {err:.4f}")

    ref = {
        "about": "Next-token log-probabilities (natural log) of the trained model in torch, float32, "
                 "on held-out corpus sentences laid out as reranker prompts; logprobs[k] is "
                 "log P(ids[k+1] | ids[0..k]). scores are length-normalised candidate scores as the "
                 "reranker computes them. Made by tools/export_gguf.py.",
        # Stated agreement of the runtime with torch. The stored weights and, for the
        # 8-bit matrices, the runtime's 8-bit activations move a log-probability by a
        # few hundredths (Q8_0) or thousandths (F16); a wrong layer moves it by nats.
        "models": [
            {"file": files[GGML_Q8_0].name, "quant_type": "Q8_0",
             "tolerance": {"logprob_max": 0.2, "logprob_mean": 0.03, "score_max": 0.12}},
            {"file": files[GGML_F16].name, "quant_type": "F16",
             "tolerance": {"logprob_max": 0.01, "logprob_mean": 0.002, "score_max": 0.005}},
        ],
        "name": MODEL_NAME, "vocab_size": cfg["vocab"], "layers": cfg["layers"],
        "parameters": n_params, "training_steps": ck["step"],
        "stored_weight_error": {k: round(v, 4) for k, v in weight_err.items()},
        "sentences": sentences,
        "score_cases": scores,
    }
    out = DATA_DIR / "reference_logprobs.json"
    out.write_text(json.dumps(ref, ensure_ascii=False, indent=1) + "\n", encoding="utf-8")
    print("wrote", out)

    if args.runtime:
        for mtype, path in files.items():
            reqs = [{"ids": s["ids"]} for s in sentences]
            got = run_runtime(args.runtime, path, reqs)
            worst, total, count = 0.0, 0.0, 0
            for s, g in zip(sentences, got):
                for x, y in zip(s["logprobs"], g["logprobs"]):
                    worst = max(worst, abs(x - y))
                    total += abs(x - y)
                    count += 1
            reqs = [{"left": c["left"], "right": c["right"], "style": c["style"], "candidates": c["candidates"]}
                    for c in scores]
            got = run_runtime(args.runtime, path, reqs)
            sworst = max(abs(x - y) for c, g in zip(scores, got) for x, y in zip(c["scores"], g["scores"]))
            print(f"{path.name}: runtime vs torch log-probabilities: max {worst:.4f}, mean {total / count:.4f}; "
                  f"candidate scores: max {sworst:.4f}")


if __name__ == "__main__":
    main()
