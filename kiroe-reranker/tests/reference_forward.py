#!/usr/bin/python3
"""Checks our llama forward pass and candidate scoring against an independent
double-precision numpy implementation, on generated models (grouped key/value heads,
partial rotary embedding, tied output matrix, a non-default rotary base and epsilon,
Q8_0, Q4_K and Q6_K matrices; for those the reference quantises the activations before
every projection as the runtime must). Reads the GGUF files with its own parser.
Also decodes random blocks of every stored encoding with its own decoder and quantises
activations with its own quantiser: those must agree bit for bit, the matrix-vector
products within float rounding.
Usage: reference_forward.py PATH_TO_reference_dump
"""
import os
import struct
import subprocess
import sys
import tempfile

import numpy as np

DUMP = sys.argv[1]
TOL = 1e-4  # largest error relative to the largest magnitude of the compared vector


def read_gguf(path):
    data = open(path, "rb").read()
    pos = 0

    def take(fmt):
        nonlocal pos
        vals = struct.unpack_from("<" + fmt, data, pos)
        pos += struct.calcsize("<" + fmt)
        return vals[0] if len(vals) == 1 else vals

    def string():
        nonlocal pos
        n = take("Q")
        s = data[pos:pos + n].decode("utf-8", "replace")
        pos += n
        return s

    scalar = {0: "B", 1: "b", 2: "H", 3: "h", 4: "I", 5: "i", 6: "f", 7: "B", 10: "Q", 11: "q", 12: "d"}

    def value(t):
        if t in scalar:
            return take(scalar[t])
        if t == 8:
            return string()
        if t == 9:
            et, n = take("I"), take("Q")
            return [value(et) for _ in range(n)]
        raise ValueError("type %d" % t)

    assert data[:4] == b"GGUF"
    pos = 4
    take("I")
    n_tensors, n_kv = take("Q"), take("Q")
    meta = {}
    for _ in range(n_kv):
        k = string()
        meta[k] = value(take("I"))
    infos = []
    for _ in range(n_tensors):
        name = string()
        nd = take("I")
        dims = [take("Q") for _ in range(nd)]
        typ, off = take("I"), take("Q")
        infos.append((name, dims, typ, off))
    align = meta.get("general.alignment", 32)
    start = (pos + align - 1) // align * align
    tensors, types = {}, {}
    for name, dims, typ, off in infos:
        typ = TYPES[typ]
        count = int(np.prod(dims))
        block, size = BLOCKS[typ]
        raw = data[start + off:start + off + count // block * size]
        arr = decode_blocks(typ, raw, dims[0]).astype(np.float64)
        # GGUF dims are innermost first; numpy shape is the reverse: [rows, cols].
        tensors[name] = arr.reshape(list(reversed(dims)))
        types[name] = typ
    return meta, tensors, types


class Reference:
    def __init__(self, path):
        meta, t, types = read_gguf(path)
        self.t = t
        # Quantised matrices are multiplied with the activations quantised to 8 bits.
        self.quantised = types["blk.0.attn_q.weight"] not in ("F32", "F16")
        self.n_layers = meta["llama.block_count"]
        self.hidden = meta["llama.embedding_length"]
        self.heads = meta["llama.attention.head_count"]
        self.kv_heads = meta.get("llama.attention.head_count_kv", self.heads)
        self.hd = meta.get("llama.attention.key_length", self.hidden // self.heads)
        self.rope = min(meta.get("llama.rope.dimension_count", self.hd), self.hd)
        self.base = meta.get("llama.rope.freq_base", 10000.0)
        self.eps = meta.get("llama.attention.layer_norm_rms_epsilon", 1e-5)
        self.out = t.get("output.weight", t["token_embd.weight"])
        self.reset()

    def reset(self):
        self.keys = [dict() for _ in range(self.n_layers)]
        self.values = [dict() for _ in range(self.n_layers)]

    def mul(self, w, x):
        if self.quantised:
            scales, qs = quantize(x.astype(np.float32))
            x = np.repeat(scales.astype(np.float64), 32) * qs
        return w @ x

    def norm(self, x, w):
        return x / np.sqrt(self.eps + np.mean(x * x)) * w

    def rotate(self, e, pos):
        e = e.copy()
        half = self.rope // 2
        i = np.arange(half)
        ang = pos / (self.base ** (2.0 * i / self.rope))
        c, s = np.cos(ang), np.sin(ang)
        a, b = e[:, 0:2 * half:2].copy(), e[:, 1:2 * half:2].copy()
        e[:, 0:2 * half:2] = a * c - b * s
        e[:, 1:2 * half:2] = b * c + a * s
        return e

    def step(self, token, pos):
        t = self.t
        x = t["token_embd.weight"][token].copy()
        group = self.heads // self.kv_heads
        for l in range(self.n_layers):
            p = "blk.%d." % l
            xb = self.norm(x, t[p + "attn_norm.weight"])
            q = self.rotate(self.mul(t[p + "attn_q.weight"], xb).reshape(self.heads, self.hd), pos)
            k = self.rotate(self.mul(t[p + "attn_k.weight"], xb).reshape(self.kv_heads, self.hd), pos)
            v = self.mul(t[p + "attn_v.weight"], xb).reshape(self.kv_heads, self.hd)
            self.keys[l][pos], self.values[l][pos] = k, v
            out = np.zeros((self.heads, self.hd))
            for h in range(self.heads):
                g = h // group
                ks = np.array([self.keys[l][u][g] for u in range(pos + 1)])
                vs = np.array([self.values[l][u][g] for u in range(pos + 1)])
                sc = ks @ q[h] / np.sqrt(self.hd)
                w = np.exp(sc - sc.max())
                out[h] = (w / w.sum()) @ vs
            x = x + self.mul(t[p + "attn_output.weight"], out.reshape(-1))
            xb = self.norm(x, t[p + "ffn_norm.weight"])
            gate = self.mul(t[p + "ffn_gate.weight"], xb)
            up = self.mul(t[p + "ffn_up.weight"], xb)
            x = x + self.mul(t[p + "ffn_down.weight"], up * gate / (1 + np.exp(-gate)))
        return self.mul(self.out, self.norm(x, t["output_norm.weight"]))

    def score(self, prompt, cands):
        self.reset()
        for i, tok in enumerate(prompt):
            logits = self.step(tok, i)
        res = []
        for c in cands:
            total, cur = 0.0, logits
            for k, tok in enumerate(c):
                lp = cur - cur.max()
                total += lp[tok] - np.log(np.exp(lp).sum())
                if k + 1 < len(c):
                    cur = self.step(tok, len(prompt) + k)
            res.append(total / ((len(c) + 5) / 6.0) ** 0.6)
        return res


TYPES = {0: "F32", 1: "F16", 8: "Q8_0", 12: "Q4_K", 14: "Q6_K"}
BLOCKS = {"F32": (1, 4), "F16": (1, 2), "Q8_0": (32, 34), "Q4_K": (256, 144), "Q6_K": (256, 210)}


def decode_blocks(typ, raw, cols):
    """Rows of `cols` values from the stored bytes, in float32 as the formats define."""
    f32 = np.float32
    if typ == "F32":
        return np.frombuffer(raw, dtype="<f4").reshape(-1, cols)
    if typ == "F16":
        return np.frombuffer(raw, dtype="<f2").astype(f32).reshape(-1, cols)
    size = {"Q8_0": 34, "Q4_K": 144, "Q6_K": 210}[typ]
    out = []
    for at in range(0, len(raw), size):
        b = raw[at:at + size]
        half = lambda o: f32(np.frombuffer(b[o:o + 2], dtype="<f2")[0])
        if typ == "Q8_0":
            d = half(0)
            out.extend(d * f32(q) for q in np.frombuffer(b[2:34], dtype=np.int8))
        elif typ == "Q4_K":
            d, dmin, sc, qs = half(0), half(2), b[4:16], b[16:144]
            for j in range(8):
                if j < 4:
                    scale, m = sc[j] & 63, sc[j + 4] & 63
                else:
                    scale = (sc[j + 4] & 0x0F) | ((sc[j - 4] >> 6) << 4)
                    m = (sc[j + 4] >> 4) | ((sc[j] >> 6) << 4)
                for l in range(32):
                    byte = qs[32 * (j // 2) + l]
                    nib = byte & 0xF if j % 2 == 0 else byte >> 4
                    out.append((d * f32(scale)) * f32(nib) - (dmin * f32(m)))
        else:
            ql, qh, sc, d = b[0:128], b[128:192], np.frombuffer(b[192:208], dtype=np.int8), half(208)
            vals = [None] * 256
            for h in range(2):
                for l in range(32):
                    g = 8 * h + l // 16
                    a, c, hb = ql[64 * h + l], ql[64 * h + l + 32], qh[32 * h + l]
                    q = [(a & 0xF) | ((hb & 3) << 4), (c & 0xF) | (((hb >> 2) & 3) << 4),
                         (a >> 4) | (((hb >> 4) & 3) << 4), (c >> 4) | (((hb >> 6) & 3) << 4)]
                    for k in range(4):
                        vals[128 * h + l + 32 * k] = d * f32(sc[g + 2 * k]) * f32(q[k] - 32)
            out.extend(vals)
    return np.array(out, dtype=f32).reshape(-1, cols)


def quantize(x):
    """Blocks of 32: scale = largest magnitude / 127, values rounded half away from zero."""
    f32 = np.float32
    scales, qs = [], []
    for blk in x.reshape(-1, 32):
        scale = f32(np.max(np.abs(blk))) / f32(127)
        inv = f32(1) / scale if scale > 0 else f32(0)
        v = blk * inv
        r = np.trunc(v) + np.sign(v) * (np.abs(v - np.trunc(v)) >= 0.5)
        scales.append(scale)
        qs.extend(np.clip(r, -127, 127).astype(int))
    return np.array(scales, dtype=f32), np.array(qs)


def random_blocks(typ, rows, cols, rng):
    """Random block bytes with finite, modest half-float scales."""
    n = rows * cols
    if typ == "F32":
        return rng.uniform(-1, 1, n).astype("<f4").tobytes()
    if typ == "F16":
        return rng.uniform(-1, 1, n).astype("<f2").tobytes()
    size, block, scale_at = {"Q8_0": (34, 32, [0]), "Q4_K": (144, 256, [0, 2]), "Q6_K": (210, 256, [208])}[typ]
    raw = bytearray(rng.integers(0, 256, n // block * size, dtype=np.uint8).tobytes())
    for at in range(0, len(raw), size):
        for o in scale_at:
            raw[at + o:at + o + 2] = np.array([rng.uniform(-0.05, 0.05)], dtype="<f2").tobytes()
    return bytes(raw)


def check_kernels(tmp):
    failures = 0
    rng = np.random.default_rng(20261221)
    rows, cols = 3, 512
    x = rng.normal(0, 1, cols).astype(np.float32)
    x[64:96] = 0  # a block whose scale is 0
    x[100] = 4.5  # a block led by one large value
    xin = os.path.join(tmp, "x.bin")
    open(xin, "wb").write(x.astype("<f4").tobytes())
    want_scales, want_qs = quantize(x)
    for typ in ["F32", "F16", "Q8_0", "Q4_K", "Q6_K"]:
        raw = random_blocks(typ, rows, cols, rng)
        win = os.path.join(tmp, typ + ".bin")
        open(win, "wb").write(raw)
        lines = run("kernels", typ, rows, cols, win, xin).splitlines()
        got_rows = np.array([[float(v) for v in line.split()] for line in lines[:rows]], dtype=np.float32)
        want_rows = decode_blocks(typ, raw, cols)
        if not np.array_equal(got_rows, want_rows):
            bad = np.argwhere(got_rows != want_rows)[0]
            print("%s: decoded value %s is %r, reference %r" % (typ, bad, got_rows[tuple(bad)],
                                                                   want_rows[tuple(bad)]))
            failures += 1
        got_scales = np.array([float(v) for v in lines[rows].split()], dtype=np.float32)
        got_qs = np.array([int(v) for v in lines[rows + 1].split()])
        if not (np.array_equal(got_scales, want_scales) and np.array_equal(got_qs, want_qs)):
            print("%s: quantised activations differ" % typ)
            failures += 1
        act = x.astype(np.float64) if typ in ("F32", "F16") else np.repeat(want_scales, 32) * want_qs
        prod = want_rows.astype(np.float64) * act
        want, mag = prod.sum(axis=1), np.abs(prod).sum(axis=1)
        for label, line in (("matvec", lines[rows + 2]), ("matvec_scalar", lines[rows + 3])):
            got = np.array([float(v) for v in line.split()])
            if not np.all(np.abs(got - want) <= 2e-6 * mag + 1e-30):
                print("%s %s: %s, reference %s" % (typ, label, got, want))
                failures += 1
    return failures


def run(*args):
    return subprocess.run([DUMP] + [str(a) for a in args], check=True, capture_output=True, text=True).stdout


def main():
    failures = 0
    configs = [  # seed hidden ffn layers heads kv_heads rope_dims tied [rope_base rms_eps]
        (11, 64, 96, 2, 4, 2, 0, 0),
        (12, 64, 128, 3, 4, 1, 8, 1),
        (13, 96, 64, 1, 3, 3, 32, 0),
        # An epsilon of the order of the activations' mean square, so that dropping it
        # or adding it outside the root shows, and a base far from the default.
        (14, 64, 96, 2, 4, 2, 0, 0, 500000, 0.01),
        # Half-float matrices and norms; then quantised matrices, whose activations are
        # quantised before every projection.
        (18, 64, 96, 2, 4, 2, 0, 0, 10000, 1e-5, "F16"),
        (15, 64, 96, 2, 4, 2, 0, 0, 10000, 1e-5, "Q8_0"),
        (16, 256, 256, 1, 4, 2, 32, 0, 10000, 1e-5, "Q4_K"),
        (17, 256, 256, 1, 4, 1, 0, 1, 10000, 1e-5, "Q6_K"),
    ]
    tokens = [1, 300, 301, 5, 450, 599, 260, 42]
    with tempfile.TemporaryDirectory() as tmp:
        failures += check_kernels(tmp)
        for cfg in configs:
            path = os.path.join(tmp, "m%d.gguf" % cfg[0])
            run("gen", path, *cfg)
            ref = Reference(path)
            got = [np.array([float(v) for v in line.split()]) for line in run("logits", path, *tokens).splitlines()]
            ref.reset()
            for pos, tok in enumerate(tokens):
                want = ref.step(tok, pos)
                err = np.max(np.abs(got[pos] - want)) / np.max(np.abs(want))
                if not err <= TOL:
                    print("config %s position %d: logits relative error %.3g" % (cfg, pos, err))
                    failures += 1
            prompt = [1, 300, 301, 302]
            cands = [[320, 330, 340], [321], [322, 323, 324, 325, 326, 327, 328]]
            got_s = [float(v) for v in run("score", path, " ".join(map(str, prompt)),
                                           *[" ".join(map(str, c)) for c in cands]).split()]
            for g, w in zip(got_s, ref.score(prompt, cands)):
                if not abs(g - w) <= TOL * max(1.0, abs(w)):
                    print("config %s: score %.7g, reference %.7g" % (cfg, g, w))
                    failures += 1
    if failures:
        sys.exit(1)
    print("kernels, forward pass and scores agree with the numpy reference")


if __name__ == "__main__":
    main()
