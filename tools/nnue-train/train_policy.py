#!/usr/bin/python3
"""Trainer of the built-in policy network ("global-attention-v1"): learns the teacher's
move in each recorded position and writes the 56,954 parameters in file order as raw
f32, which `datagen export-policy` turns into the policy file. Checkpoints as it goes;
--resume goes on; --minutes bounds the run."""
import argparse
import math
import os
import sys
import time

import numpy as np
import torch
import torch.nn as nn
import torch.nn.functional as F

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from train_nnue import REC  # noqa: E402


class Policy(nn.Module):
    def __init__(self):
        super().__init__()
        self.convs = nn.ModuleList([nn.Conv2d(19, 32, 3, padding=1)] + [nn.Conv2d(32, 32, 3, padding=1) for _ in range(4)])
        self.emb = nn.Parameter(torch.zeros(90, 32))
        self.n1, self.n2, self.n3 = nn.LayerNorm(32, eps=1e-5), nn.LayerNorm(32, eps=1e-5), nn.LayerNorm(32, eps=1e-5)
        self.attn_in, self.attn_out = nn.Linear(32, 96), nn.Linear(32, 32)
        self.up, self.down = nn.Linear(32, 64), nn.Linear(64, 32)
        self.head = nn.Linear(32, 90)

    def forward(self, planes):  # planes: B x 19 x 90
        b = planes.shape[0]
        x = F.relu(self.convs[0](planes.view(b, 19, 10, 9)))
        for k in (1, 3):
            y = F.relu(self.convs[k](x))
            x = F.relu(x + self.convs[k + 1](y))
        t = x.view(b, 32, 90).transpose(1, 2) + self.emb  # B x 90 x 32, square-major
        qkv = self.attn_in(self.n1(t)).view(b, 90, 3, 4, 8)
        q, k, v = qkv[:, :, 0].transpose(1, 2), qkv[:, :, 1].transpose(1, 2), qkv[:, :, 2].transpose(1, 2)
        att = torch.softmax(q @ k.transpose(-1, -2) / 2.828427, dim=-1)  # B x 4 x 90 x 90
        t = t + self.attn_out((att @ v).transpose(1, 2).reshape(b, 90, 32))
        t = t + self.down(F.relu(self.up(self.n2(t))))
        return self.head(self.n3(t)).reshape(b, 8100)  # [from][to] = head channel `to` at square `from`

    def params_in_file_order(self):
        out = []
        for c in self.convs:
            out += [c.weight, c.bias]
        out += [self.emb, self.n1.weight, self.n1.bias, self.attn_in.weight, self.attn_in.bias, self.attn_out.weight,
                self.attn_out.bias, self.n2.weight, self.n2.bias, self.up.weight, self.up.bias, self.down.weight,
                self.down.bias, self.n3.weight, self.n3.bias, self.head.weight, self.head.bias]
        flat = torch.cat([p.detach().reshape(-1) for p in out]).numpy().astype('<f4')
        assert flat.size == 56954, flat.size
        return flat


def planes(r):
    n = len(r)
    p = np.zeros((n, 19, 90), np.float32)
    mb = r['mailbox']
    rows, sqs = np.nonzero(mb < 14)
    p[rows, mb[rows, sqs], sqs] = 1.0
    p[:, 14] = (r['stm'] == 0)[:, None]
    p[:, 15] = (np.minimum(r['halfmove'], 120) / 120.0)[:, None]
    p[:, 16] = (r['reps'] / 3.0)[:, None]
    p[:, 17] = r['in_check'][:, None]
    p[:, 18] = 1.0
    return torch.from_numpy(p)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('data', nargs='+')
    ap.add_argument('--out', required=True)
    ap.add_argument('--minutes', type=float, default=20)
    ap.add_argument('--batch', type=int, default=256)
    ap.add_argument('--lr', type=float, default=2e-3)
    ap.add_argument('--threads', type=int, default=2)
    ap.add_argument('--resume', action='store_true')
    args = ap.parse_args()
    torch.set_num_threads(args.threads)
    torch.manual_seed(1)
    rng = np.random.default_rng(1)
    os.makedirs(args.out, exist_ok=True)
    rec = np.concatenate([np.fromfile(p + '.rec', dtype=REC) for p in args.data])
    idx = np.arange(len(rec))
    rng.shuffle(idx)
    val, train = idx[:2000], idx[2000:]
    model = Policy()
    opt = torch.optim.Adam(model.parameters(), lr=args.lr)
    ckpt = os.path.join(args.out, 'policy.pt')
    seen = 0
    if args.resume and os.path.exists(ckpt):
        st = torch.load(ckpt)
        model.load_state_dict(st['model'])
        opt.load_state_dict(st['opt'])
        seen = st['seen']
    vx = planes(rec[val])
    vy = torch.from_numpy(rec[val]['frm'].astype(np.int64) * 90 + rec[val]['to'].astype(np.int64))

    def save():
        torch.save({'model': model.state_dict(), 'opt': opt.state_dict(), 'seen': seen}, ckpt + '.tmp')
        os.replace(ckpt + '.tmp', ckpt)
        flat = model.params_in_file_order()
        flat.tofile(os.path.join(args.out, 'policy.f32.tmp'))
        os.replace(os.path.join(args.out, 'policy.f32.tmp'), os.path.join(args.out, 'policy.f32'))
        with torch.no_grad():
            acc = (model(vx).argmax(1) == vy).float().mean().item()
        print(f'[policy] {seen} positions seen, validation top-1 {acc:.3f}', flush=True)

    t0 = time.time()
    last = t0
    step = 0
    while time.time() - t0 < args.minutes * 60:
        ids = train[rng.integers(0, len(train), args.batch)]
        r = rec[ids]
        y = torch.from_numpy(r['frm'].astype(np.int64) * 90 + r['to'].astype(np.int64))
        frac = min((time.time() - t0) / (args.minutes * 60), 1.0)
        for g in opt.param_groups:
            g['lr'] = args.lr * (0.1 + 0.9 * 0.5 * (1 + math.cos(math.pi * frac)))
        loss = F.cross_entropy(model(planes(r)), y)
        opt.zero_grad()
        loss.backward()
        opt.step()
        seen += args.batch
        step += 1
        if time.time() - last > 120:
            print(f'[policy] step {step} loss {loss.item():.3f}', flush=True)
            save()
            last = time.time()
    save()
    return 0


if __name__ == '__main__':
    sys.exit(main())
