#!/usr/bin/python3
"""First stage of the built-in NNUE: the PSQT part alone, a linear evaluation over the
position and relation features (piece placements per general bucket, and the attacks,
defences, screens and blocks between pieces). Cheap to fit on a CPU; its weights also
start the full trainer (train_nnue.py --init).

Writes the same float dump as train_nnue.py (with one transformer pair of zeros), so
`datagen export` turns it into a network file."""
import argparse
import os
import sys
import time

import numpy as np
import scipy.sparse as sp

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from train_nnue import Data, FEATURES, POSITION_FEATURES, KIND_VALUE, placement_codes, fit_scales, \
    quiet_split, write_dump  # noqa: E402


def design(data, ids):
    """Rows: +1 for each feature of the side to move, -1 for each of the other side."""
    r = data.rec[ids]
    n_us = r['n_us'].astype(np.int64)
    n = n_us + r['n_them'].astype(np.int64)
    offs = np.concatenate([[0], np.cumsum(n)])
    pos = np.repeat(data.start[ids] - offs[:-1], n) + np.arange(n.sum())
    cols = data.feat[pos].astype(np.int32)
    local = np.arange(n.sum()) - np.repeat(offs[:-1], n)
    vals = np.where(local < np.repeat(n_us, n), 1.0, -1.0).astype(np.float32)
    return sp.csr_matrix((vals, cols, offs), shape=(len(ids), FEATURES))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('data', nargs='+')
    ap.add_argument('--out', required=True)
    ap.add_argument('--iters', type=int, default=300)
    ap.add_argument('--lr', type=float, default=2.0)
    ap.add_argument('--lam', type=float, default=0.75)
    ap.add_argument('--l2', type=float, default=1e-7)
    ap.add_argument('--seed', type=int, default=1)
    ap.add_argument('--max-positions', type=int, default=None,
                    help='fit on a random sample of this many training positions (the design matrix takes '
                         'about 1.5 KB a position)')
    args = ap.parse_args()
    os.makedirs(args.out, exist_ok=True)
    rng = np.random.default_rng(args.seed)
    data = Data(args.data)
    rec = data.rec
    val, train = quiet_split(rec, rng)
    if args.max_positions and len(train) > args.max_positions:
        train = train[:args.max_positions]  # already shuffled
    n_val = len(val)
    val, train = np.sort(val), np.sort(train)
    beta, k_cp = fit_scales(rec[np.concatenate([val, train])])
    k = k_cp / beta
    print(f'[linear] {len(train)} train, {n_val} validation; cp per engine unit {beta:.3f}, scale {k:.1f}', flush=True)
    X, Xv = design(data, train), design(data, val)
    XT = X.T.tocsr()

    def target(ids):
        r = rec[ids]
        s = r['score'].astype(np.float64)
        return args.lam / (1 + np.exp(-s / k_cp)) + (1 - args.lam) * (r['result'] + 1) / 2.0, s / beta

    t, _ = target(train)
    tv, sv = target(val)
    codes = placement_codes()
    w0 = np.zeros(FEATURES)
    for f in range(POSITION_FEATURES):
        side, kind = divmod(codes[f % 689], 7)
        w0[f] = (KIND_VALUE[kind] if side == 0 else -KIND_VALUE[kind]) / 2.0
    w = w0.copy()
    m = np.zeros_like(w)
    v = np.zeros_like(w)
    b1, b2 = 0.9, 0.999
    t0 = time.time()
    for it in range(1, args.iters + 1):
        y = X @ w
        p = 1 / (1 + np.exp(-y / k))
        g = XT @ (2 * (p - t) * p * (1 - p) / k) / len(t) + args.l2 * (w - w0) * 2
        m = b1 * m + (1 - b1) * g
        v = b2 * v + (1 - b2) * g * g
        lr = args.lr * (0.1 + 0.9 * (1 - it / args.iters))
        w -= lr * (m / (1 - b1 ** it)) / (np.sqrt(v / (1 - b2 ** it)) + 1e-12)
        if it % 25 == 0 or it == args.iters:
            yv = Xv @ w
            pv = 1 / (1 + np.exp(-yv / k))
            print(f'[linear] iter {it}: train {np.mean((p - t) ** 2):.5f} validation {np.mean((pv - tv) ** 2):.5f}'
                  f' mean |y - teacher| {np.mean(np.abs(yv - sv)):.1f}, {time.time() - t0:.0f} s', flush=True)
    np.save(os.path.join(args.out, 'linear.npy'), w.astype(np.float32))
    write_dump(os.path.join(args.out, 'float.bin'), psqt=w.astype(np.float32))
    return 0


if __name__ == '__main__':
    sys.exit(main())
