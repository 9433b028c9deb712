#!/usr/bin/env python3
"""The scene narration's time stretch written again with numpy, to check the C++ one.

Usage: stretch_check.py IN.f32 CHANNELS RATE OUT.f32 (interleaved 32-bit floats).
"""
import sys

import numpy as np


def stretch(x, rate):
    n = x.shape[0]
    if rate == 1000:
        return x.copy()
    m = -(-n * 1000 // rate)
    hop, search, compare = 480, 240, 120
    out = np.zeros((m + hop, x.shape[1]), dtype=np.float32)
    frames = m + hop

    def inp(start, count):
        return x[np.minimum(np.arange(start, start + count), n - 1)]

    first = min(2 * hop, frames)
    out[:first] = inp(0, first)

    def sim(o, c):
        a = out[o:o + compare].astype(np.float64)
        b = inp(c, compare).astype(np.float64)
        return float(np.sum(a * b)) / max(np.sqrt(float(np.sum(a * a)) * float(np.sum(b * b))), 1e-12)

    w = ((np.float32(1) - np.cos(np.float32(3.1415927) * np.arange(hop, dtype=np.float32) / np.float32(480)))
         / np.float32(2)).astype(np.float32)[:, None]
    o = hop
    while o < m:
        q = o * rate // 1000
        lo, hi = max(q - search, 0), min(q + search, n - 1)
        best = min(max(q, lo), hi)
        best_sim = sim(o, best)
        s = sim(o, lo)
        if s > best_sim:
            best, best_sim = lo, s
        for c in range(lo, hi + 1, 8):
            s = sim(o, c)
            if s > best_sim:
                best, best_sim = c, s
        coarse = best
        for c in range(max(coarse - 7, lo), min(coarse + 7, hi) + 1):
            s = sim(o, c)
            if s > best_sim:
                best, best_sim = c, s
        out[o:o + hop] = (np.float32(1) - w) * out[o:o + hop] + w * inp(best, hop)
        tail = min(hop, frames - (o + hop))
        if tail > 0:
            out[o + hop:o + hop + tail] = inp(best + hop, tail)
        o += hop
    return out[:m]


def main():
    src, channels, rate, dst = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
    x = np.fromfile(src, dtype=np.float32).reshape(-1, channels)
    stretch(x, rate).astype(np.float32).tofile(dst)


if __name__ == "__main__":
    main()
