#!/usr/bin/python3
"""Trainer of the built-in NNUE network.

Reads records made by `datagen convert` (PREFIX.rec / PREFIX.feat), trains a float model
that computes what the engine's integer evaluator computes (sparse transformer with
pairwise products, the 1024-32-32-1 layers with squared and clipped activations, PSQT),
only on the first H accumulator pairs (the rest of the file stays zero), and writes the
float dump that `datagen export` quantises. Checkpoints every epoch; --resume goes on;
--from-float starts from a dump, such as a shipped network read back by `datagen import`.

Scores are fitted in the engine's units: the teacher's centipawns are mapped by the
ratio of the engine's material evaluation to the teacher's score on the same positions,
and the loss compares win probabilities, blending the teacher score with the game result."""
import argparse
import math
import os
import struct
import sys
import time

import numpy as np
import scipy.sparse as sp
import torch
import torch.nn as nn
import torch.nn.functional as F

REC = np.dtype([('score', '<i2'), ('result', 'i1'), ('stack', 'u1'), ('n_us', '<u2'), ('n_them', '<u2'),
                ('stm', 'u1'), ('halfmove', 'u1'), ('reps', 'u1'), ('in_check', 'u1'), ('frm', 'u1'), ('to', 'u1'),
                ('capture', 'u1'), ('flags', 'u1'), ('material', '<i2'), ('mailbox', 'u1', (90,))])
assert REC.itemsize == 108
POSITION_FEATURES = 16536
FEATURES = 16536 + 45547
# Integer scales of the file, as in tools/datagen.
SQUARE_GAIN = 16256.0 * 16256.0 / 2097152.0 / 127.0
OUT_SCALE = 9600.0 / 16384.0 / 16.0 * 100.0 / 419.0 * 64.0 * 127.0   # per unit of fc2 output
SKIP_SCALE = 9600.0 / 16384.0 / 16.0 * 100.0 / 419.0 * 128.0 * 127.0  # per unit of fc0 output 30 - 31
PSQT_PARAM = 100.0  # psqt parameters are kept in hundreds of score units
# Engine material values by catalogue kind: rook, advisor, cannon, soldier, horse, elephant, general.
KIND_VALUE = [312, 52, 185, 34, 172, 45, 0]


def placement_codes():
    """Relative piece code of each of the 689 placements, in catalogue order."""
    out = []
    for code in range(14):
        side, kind = divmod(code, 7)
        for s in range(90):
            row, file = divmod(s, 9)
            d = row if side == 0 else 9 - row
            if kind in (0, 2, 4):
                ok = True
            elif kind == 1:
                ok = (d in (0, 2) and file in (3, 5)) or (d == 1 and file == 4)
            elif kind == 3:
                ok = d >= 5 or (d in (3, 4) and file % 2 == 0)
            elif kind == 5:
                ok = (d in (0, 4) and file in (2, 6)) or (d == 2 and file in (0, 4, 8))
            else:
                ok = d <= 2 and 3 <= file <= 5 and not (side == 0 and file == 5)
            if ok:
                out.append(code)
    assert len(out) == 689, len(out)
    return out


class Data:
    def __init__(self, prefixes):
        recs, feats = [], []
        base = 0
        starts = []
        # Every prefix is mapped: one prefix is used in place, so trainers run side by side share
        # its pages; several are joined straight from their pages (read whole first, they would be
        # held twice, which runs a machine out of memory at tens of millions of positions).
        for p in prefixes:
            r, f = self._map(p + '.rec', REC), self._map(p + '.feat', np.dtype('<u2'))
            n = r['n_us'].astype(np.int64) + r['n_them'].astype(np.int64)
            st = np.concatenate([[0], np.cumsum(n)])[:-1] + base  # none for an empty prefix
            assert n.sum() == len(f), p
            recs.append(r)
            feats.append(f)
            starts.append(st)
            base += len(f)
        self.rec = recs[0] if len(recs) == 1 else np.concatenate(recs)
        # Kept as 16-bit indices (a quarter of the memory of int64); batches widen them.
        self.feat = feats[0] if len(feats) == 1 else np.concatenate(feats)
        self.start = np.concatenate(starts)

    @staticmethod
    def _map(path, dtype):
        # An empty file cannot be mapped (a games file with no game converts to one).
        return np.memmap(path, dtype=dtype, mode='r') if os.path.getsize(path) else np.empty(0, dtype)

    def gather(self, idx, which):
        n_us = self.rec['n_us'][idx].astype(np.int64)
        lens = n_us if which == 0 else self.rec['n_them'][idx].astype(np.int64)
        first = self.start[idx] + (0 if which == 0 else n_us)
        offs = np.concatenate([[0], np.cumsum(lens)[:-1]])
        pos = np.repeat(first - offs, lens) + np.arange(lens.sum())
        return torch.from_numpy(self.feat[pos].astype(np.int64)), torch.from_numpy(offs)


class SparseSum(torch.autograd.Function):
    """Sums table rows per sample; the gradient of the table is one sparse product
    (much cheaper on a CPU than the embedding-bag backward)."""

    @staticmethod
    def forward(ctx, table, idx, offs, n):
        ctx.t = sp.csr_matrix((np.ones(len(idx), np.float32), idx.numpy(), np.append(offs.numpy(), len(idx))),
                              shape=(n, table.shape[0])).T.tocsr()
        return F.embedding_bag(idx, table, offs, mode='sum')

    @staticmethod
    def backward(ctx, g):
        return torch.from_numpy(np.asarray(ctx.t @ g.contiguous().numpy())), None, None, None


class Model(nn.Module):
    def __init__(self, pairs, stacks):
        super().__init__()
        self.h, self.stacks = pairs, stacks
        w = 2 * pairs
        # Columns 0..2H-1: transformer weights; column 2H: PSQT in hundreds of score units.
        self.table = nn.Parameter(torch.zeros(FEATURES, w + 1))
        self.ft_b = nn.Parameter(torch.full((w,), 0.5))
        self.fc0 = nn.Linear(w, 32 * stacks)
        self.fc1 = nn.Linear(64, 32 * stacks)
        self.fc2 = nn.Linear(128, stacks)
        with torch.no_grad():
            self.table[:, :w].uniform_(-0.04, 0.04)
            self.fc0.weight.uniform_(-0.1, 0.1)
            self.fc0.bias.fill_(0.1)
            self.fc1.weight.uniform_(-0.15, 0.15)
            self.fc1.bias.fill_(0.05)
            self.fc2.weight.uniform_(-0.05, 0.05)
            self.fc2.bias.zero_()
            codes = placement_codes()
            v = torch.zeros(FEATURES)
            for f in range(POSITION_FEATURES):
                c = codes[f % 689]
                side, kind = divmod(c, 7)
                v[f] = (KIND_VALUE[kind] if side == 0 else -KIND_VALUE[kind]) / 2.0 / PSQT_PARAM
            self.table[:, w] = v

    def layer(self, fc, x, groups, n):
        """fc applied with each sample's own stack; samples come sorted by stack."""
        if self.stacks == 1:
            return fc(x)
        parts = [F.linear(xk, fc.weight[n * k:n * k + n], fc.bias[n * k:n * k + n])
                 for k, xk in enumerate(torch.split(x, groups)) if len(xk)]
        return torch.cat(parts)

    def forward(self, us, us_off, them, them_off, stack):
        h, w, n = self.h, 2 * self.h, len(stack)
        su = SparseSum.apply(self.table, us, us_off, n)
        st = SparseSum.apply(self.table, them, them_off, n)
        a = torch.clamp(su[:, :w] + self.ft_b, 0.0, 1.0)
        b = torch.clamp(st[:, :w] + self.ft_b, 0.0, 1.0)
        x = torch.cat([a[:, :h] * a[:, h:], b[:, :h] * b[:, h:]], dim=1)
        psqt = (su[:, w] - st[:, w]) * PSQT_PARAM
        groups, order = None, None
        if self.stacks > 1:
            # Each stack's layers on its own samples, not all 16 on every sample.
            order = torch.argsort(stack, stable=True)
            groups = torch.bincount(stack, minlength=self.stacks).tolist()
            x = x[order]
        z0 = self.layer(self.fc0, x, groups, 32)
        a0 = torch.cat([torch.clamp(z0 * z0 * SQUARE_GAIN, max=1.0), torch.clamp(z0, 0.0, 1.0)], dim=1)
        z1 = self.layer(self.fc1, a0, groups, 32)
        a1 = torch.cat([torch.clamp(z1 * z1 * SQUARE_GAIN, max=1.0), torch.clamp(z1, 0.0, 1.0)], dim=1)
        z2 = self.layer(self.fc2, torch.cat([a0, a1], dim=1), groups, 1)[:, 0]
        y = z2 * OUT_SCALE + (z0[:, 30] - z0[:, 31]) * SKIP_SCALE
        if order is not None:
            y = torch.empty_like(y).index_copy(0, order, y)
        return y + psqt

    def clip(self):
        with torch.no_grad():
            self.table[:, :2 * self.h].clamp_(-127 / 255, 127 / 255)
            self.ft_b.clamp_(-128.0, 128.0)
            self.fc0.weight.clamp_(-127 / 128, 127 / 128)
            self.fc1.weight.clamp_(-127 / 64, 127 / 64)
            self.fc2.weight.clamp_(-127 / 64, 127 / 64)

    def dump(self, path):
        """The float dump read by `datagen export`."""
        h, w, S = self.h, 2 * self.h, self.stacks
        parts = [b'TSNF0001', struct.pack('<II', h, S)]
        f32 = lambda t: t.detach().to(torch.float32).contiguous().numpy().astype('<f4').tobytes()
        parts += [f32(self.ft_b), f32(self.table[:, :w]), f32(self.table[:, w] * PSQT_PARAM)]
        for k in range(S):
            parts += [f32(self.fc0.weight[32 * k:32 * k + 32]), f32(self.fc0.bias[32 * k:32 * k + 32]),
                      f32(self.fc1.weight[32 * k:32 * k + 32]), f32(self.fc1.bias[32 * k:32 * k + 32]),
                      f32(self.fc2.weight[k]), f32(self.fc2.bias[k:k + 1])]
        tmp = path + '.tmp'
        with open(tmp, 'wb') as out:
            out.write(b''.join(parts))
        os.replace(tmp, path)

    def load_dump(self, path):
        """Weights from a float dump (`dump`, or `datagen import` of a network file). A dump of
        fewer pairs grows into the model: its pairs come first, and the new pairs keep their
        random transformer weights but get zero fc0 columns, so the model computes what the dump
        does and the new pairs still get gradients."""
        raw = open(path, 'rb').read()
        h, S = struct.unpack_from('<II', raw, 8)
        if raw[:8] != b'TSNF0001' or h > self.h or S != self.stacks:
            sys.exit(f'{path}: {h} pairs and {S} stacks, the model has {self.h} and {self.stacks}')
        w, at = 2 * h, 16
        H = self.h
        cols = torch.cat([torch.arange(h), H + torch.arange(h)])  # the dump's lanes in the model

        def take(*shape):
            nonlocal at
            n = math.prod(shape)
            a = np.frombuffer(raw, '<f4', n, at).reshape(shape)
            at += 4 * n
            return torch.from_numpy(a.copy())

        with torch.no_grad():
            self.ft_b[cols] = take(w)
            self.table[:, cols] = take(FEATURES, w)
            self.table[:, 2 * H] = take(FEATURES) / PSQT_PARAM
            self.fc0.weight.zero_()
            for k in range(S):
                self.fc0.weight[32 * k:32 * k + 32, cols] = take(32, w)
                self.fc0.bias[32 * k:32 * k + 32] = take(32)
                self.fc1.weight[32 * k:32 * k + 32] = take(32, 64)
                self.fc1.bias[32 * k:32 * k + 32] = take(32)
                self.fc2.weight[k] = take(128)
                self.fc2.bias[k:k + 1] = take(1)
        if at != len(raw):
            sys.exit(f'{path}: {len(raw) - at} bytes past the weights')
        return cols


def write_dump(path, psqt, pairs=1, ft_b=None, ft_w=None, stacks=None):
    """The float dump read by `datagen export`; missing parts are zero."""
    w = 2 * pairs
    f32 = lambda a: np.ascontiguousarray(a, dtype='<f4').tobytes()
    parts = [b'TSNF0001', struct.pack('<II', pairs, 1 if stacks is None else len(stacks))]
    parts += [f32(np.zeros(w) if ft_b is None else ft_b), f32(np.zeros((FEATURES, w)) if ft_w is None else ft_w),
              f32(psqt)]
    for s in stacks or [[np.zeros((32, w)), np.zeros(32), np.zeros((32, 64)), np.zeros(32), np.zeros(128),
                         np.zeros(1)]]:
        parts += [f32(a) for a in s]
    with open(path + '.tmp', 'wb') as out:
        out.write(b''.join(parts))
    os.replace(path + '.tmp', path)


def quiet_split(rec, rng):
    """Indices of the quiet scored positions (no mate, no check, no capture as the
    teacher's move), shuffled and cut into validation and training parts."""
    keep = (rec['flags'] == 1) & (rec['in_check'] == 0) & (rec['capture'] == 0) & (np.abs(rec['score']) < 4000)
    idx = np.nonzero(keep)[0]
    rng.shuffle(idx)
    n_val = max(1000, len(idx) // 50)
    return idx[:n_val], idx[n_val:]


def fit_scales(rec, idx=slice(None)):
    """Teacher centipawns per engine unit, and the teacher's logistic scale of the result,
    over the records idx (fields gathered one at a time: no copy of whole records)."""
    s = rec['score'][idx].astype(np.float64)
    m = rec['material'][idx].astype(np.float64)
    beta = float((s * m).sum() / max((m * m).sum(), 1.0))
    r = (rec['result'][idx].astype(np.float64) + 1) / 2
    best, best_k = None, 400.0
    for k in np.arange(100, 2000, 20):
        p = np.clip(1 / (1 + np.exp(-s / k)), 1e-6, 1 - 1e-6)
        ce = -(r * np.log(p) + (1 - r) * np.log(1 - p)).mean()
        if best is None or ce < best:
            best, best_k = ce, float(k)
    return beta, best_k


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('data', nargs='+', help='record prefixes')
    ap.add_argument('--out', required=True, help='work folder for checkpoints and dumps')
    ap.add_argument('--pairs', type=int, default=128)
    ap.add_argument('--stacks', type=int, default=1, choices=(1, 16))
    ap.add_argument('--epochs', type=int, default=20)
    ap.add_argument('--batch', type=int, default=8192)
    ap.add_argument('--lr', type=float, default=2e-3)
    ap.add_argument('--lam', type=float, default=0.75, help='weight of the teacher score against the result')
    ap.add_argument('--threads', type=int, default=4)
    ap.add_argument('--resume', action='store_true')
    ap.add_argument('--init', help='PSQT weights from train_linear.py (linear.npy)')
    ap.add_argument('--warm', help='start from the weights of an earlier checkpoint.pt')
    ap.add_argument('--from-float', help='start from a float dump, such as `datagen import` of a shipped network')
    ap.add_argument('--grown-only', action='store_true',
                    help='with --from-float of fewer pairs: train only the new pairs and their fc0 columns')
    ap.add_argument('--seed', type=int, default=1)
    ap.add_argument('--placement-only', action='store_true',
                    help='leave the transformer weights of the relation features at zero')
    ap.add_argument('--no-relations', action='store_true',
                    help='leave every weight of the relation features at zero, PSQT included')
    ap.add_argument('--scales', type=float, nargs=2, metavar=('CP_PER_UNIT', 'RESULT_CP'),
                    help='keep these scales instead of fitting them: going on from a network, its own')
    ap.add_argument('--val', help='records of held-out games to validate on (else a random part of the positions)')
    args = ap.parse_args()
    torch.set_num_threads(args.threads)
    torch.manual_seed(args.seed)
    rng = np.random.default_rng(args.seed)
    os.makedirs(args.out, exist_ok=True)

    data = Data(args.data)
    rec = data.rec
    val, train = quiet_split(rec, rng)
    vdata = data
    if args.val:
        # Positions of one game are alike, so a validation set from unseen games tells overfitting apart.
        train = np.concatenate([val, train])
        vdata = Data([args.val])
        val, rest = quiet_split(vdata.rec, rng)
        val = np.concatenate([val, rest])
    n_val = len(val)
    # Data of another kind (lopsided games at odds) fits other scales, and a network going on
    # from another would then shrink or stretch its evaluation against the search's margins.
    beta, k_cp = args.scales if args.scales else fit_scales(rec, train)
    k_eng = k_cp / beta
    print(f'[train] {len(rec)} records, {len(train)} train, {n_val} validation; teacher cp per engine unit '
          f'{beta:.3f}, result scale {k_cp:.0f} cp = {k_eng:.1f} engine units', flush=True)

    model = Model(args.pairs, args.stacks)
    if args.init:
        with torch.no_grad():
            model.table[:, 2 * args.pairs] = torch.from_numpy(np.load(args.init)) / PSQT_PARAM
    if args.warm:
        model.load_state_dict(torch.load(args.warm)['model'])
    if args.from_float:
        grown = model.load_dump(args.from_float)
        if args.grown_only:
            # The dump's network stays as it is; what the new pairs add is learnt beside it.
            lanes = torch.ones(2 * args.pairs + 1)
            lanes[grown] = 0.0
            lanes[-1] = 0.0
            keep = {model.table: lanes, model.ft_b: lanes[:-1], model.fc0.weight: lanes[:-1]}
            for prm in model.parameters():
                mask = keep.get(prm)
                prm.register_hook(lambda g, m=mask: g * m if m is not None else torch.zeros_like(g))
    if args.no_relations:
        with torch.no_grad():
            model.table[POSITION_FEATURES:] = 0.0
    opt = torch.optim.Adam(model.parameters(), lr=args.lr)
    ckpt = os.path.join(args.out, 'checkpoint.pt')
    start_epoch = 0
    if args.resume and os.path.exists(ckpt):
        st = torch.load(ckpt)
        model.load_state_dict(st['model'])
        opt.load_state_dict(st['opt'])
        start_epoch = st['epoch']
        print(f'[train] resumed after epoch {start_epoch}', flush=True)

    def batch(ids, d=data):
        us, uo = d.gather(ids, 0)
        th, to = d.gather(ids, 1)
        r = d.rec[ids]
        target_score = torch.from_numpy(r['score'].astype(np.float32))
        result = torch.from_numpy((r['result'].astype(np.float32) + 1) / 2)
        target = args.lam * torch.sigmoid(target_score / k_cp) + (1 - args.lam) * result
        return us, uo, th, to, torch.from_numpy(r['stack'].astype(np.int64)), target, target_score

    def evaluate():
        model.eval()
        loss, err, n = 0.0, 0.0, 0
        with torch.no_grad():
            for i in range(0, len(val), args.batch):
                us, uo, th, to, stk, target, ts = batch(val[i:i + args.batch], vdata)
                y = model(us, uo, th, to, stk)
                loss += F.mse_loss(torch.sigmoid(y / k_eng), target, reduction='sum').item()
                err += (y - ts / beta).abs().sum().item()
                n += len(target)
        model.train()
        return loss / n, err / n

    if args.epochs == 0:
        vl, ve = evaluate()
        print(f'[train] validation {vl:.5f}, mean |y - teacher| {ve:.1f} engine units', flush=True)
        return 0
    steps_per_epoch = len(train) // args.batch
    total = steps_per_epoch * args.epochs
    for epoch in range(start_epoch, args.epochs):
        t0 = time.time()
        rng.shuffle(train)
        run = 0.0
        for s in range(steps_per_epoch):
            step = epoch * steps_per_epoch + s
            lr = args.lr * (0.5 * (1 + math.cos(math.pi * step / total)) * 0.95 + 0.05)
            for g in opt.param_groups:
                g['lr'] = lr
            us, uo, th, to, stk, target, _ = batch(train[s * args.batch:(s + 1) * args.batch])
            y = model(us, uo, th, to, stk)
            loss = F.mse_loss(torch.sigmoid(y / k_eng), target)
            opt.zero_grad()
            loss.backward()
            opt.step()
            if args.placement_only or args.no_relations:
                with torch.no_grad():
                    model.table[POSITION_FEATURES:, :None if args.no_relations else 2 * model.h] = 0.0
            model.clip()
            run += loss.item()
        vl, ve = evaluate()
        print(f'[train] epoch {epoch + 1}: train {run / max(steps_per_epoch, 1):.5f} validation {vl:.5f}, '
              f'mean |y - teacher| {ve:.1f} engine units, {time.time() - t0:.0f} s', flush=True)
        torch.save({'model': model.state_dict(), 'opt': opt.state_dict(),
                    'epoch': epoch + 1}, ckpt + '.tmp')
        os.replace(ckpt + '.tmp', ckpt)
        model.dump(os.path.join(args.out, 'float.bin'))
        # The epoch that generalises best is kept apart, as later ones may overfit.
        best_path = os.path.join(args.out, 'best.txt')
        if not os.path.exists(best_path) or vl < float(open(best_path).read().split()[1]):
            model.dump(os.path.join(args.out, 'best.bin'))
            with open(best_path, 'w') as f:
                f.write(f'{epoch + 1} {vl:.6f}\n')
    return 0


if __name__ == '__main__':
    sys.exit(main())
