#!/usr/bin/env python3
"""How labels agree with a deeper search on held-out positions.

Picks --per-game scored positions (seeded) from each of the first --games games of a
file in gen_games.py's format, scores each with every --label engine and compares
every label, the file's own among them ("file"), with each reference label (--ref):
the squared difference of win probabilities (cp / --result-cp through the logistic; also
at the scale of the label that fits the reference best, as the units of two engines differ),
the mean |difference| of centipawns where the reference is under 1,000, and how often
both name the same side ahead where the reference is past 50. Scores are in the peer's
centipawns: --label takes a scale for an engine that reports other units (ours:
its cp per engine unit as the trainer fits it). Each labeller gets UCI_AnalyseMode,
so ours searches as it labels rather than as a playing level.

    label_agreement.py games/own-games-3.txt --games 120 --per-game 2 --out agree.tsv \\
        --label own200k build/tools/velqa-uci/velqa-uci "nodes 200000" 1.337 \\
        --label peer16 $P "depth 16" 1 --ref peer16

The positions and their scores are written to --out as they come (one line a
position), and --summary-only re-reads that file. A match's games (`match
--games-out`) have no scores of their own: their "file" column is "?" and is left
out. Each label is also judged by the game's result (the Brier score of its win
probability), a judge that is no labeller's own search."""
import argparse
import math
import random
import sys

from gen_games import Peer

MATE_CP = 3000


def cp_value(score):
    if isinstance(score, int):
        return score
    return MATE_CP if score.startswith("m+") else -MATE_CP


def parse_score(text):
    return int(text) if text.lstrip("-").isdigit() else text


def positions(path, games, per_game, seed):
    rng = random.Random(seed)
    with open(path) as f:
        for g, line in enumerate(f):
            if g >= games:
                break
            _, *record = line.split()
            items = [item.split(":") for item in record]
            scored = [i for i, (_, s) in enumerate(items) if s != "x"]
            for i in sorted(rng.sample(scored, min(per_game, len(scored)))):
                yield g, i, [m for m, _ in items[:i]], parse_score(items[i][1])


def results(path):
    """Each game's result: 'R', 'B' or 'D'."""
    with open(path) as f:
        return [line.split()[0] for line in f if line.strip()]


def outcome(result, ply):
    """The game's result for the side to move at this ply (Red moves at even plies)."""
    if result == "D":
        return 0.5
    return 1.0 if (result == "R") == (ply % 2 == 0) else 0.0


def summary(rows, names, refs, result_cp, games):
    def wp(cp):
        return 1.0 / (1.0 + math.exp(-cp / result_cp))

    out = []
    # The game's result judges every label alike, its own engine's or not: the Brier score.
    for name in names:
        pairs = [(cp_value(r[name]), outcome(games[r["game"]], r["ply"])) for r in rows if r[name] != "?"]
        if not pairs:
            continue

        def brier_at(k):
            return sum((wp(a / k) - o) ** 2 for a, o in pairs) / len(pairs)

        fit = min((k / 100 for k in range(50, 201)), key=brier_at)
        out.append(f"{name:>10} against the game's result {len(pairs):5d} positions  "
                   f"Brier {brier_at(1.0):.5f} ({brier_at(fit):.5f} at scale {fit:.2f})")
    for ref in refs:
        for name in names:
            if name == ref:
                continue
            pairs = [(cp_value(r[name]), cp_value(r[ref])) for r in rows if "?" not in (r[name], r[ref])]
            if not pairs:
                continue
            def mse_at(k):
                return sum((wp(a / k) - wp(b)) ** 2 for a, b in pairs) / len(pairs)

            mse = mse_at(1.0)
            # The units of two engines differ: the scale that fits best, and the error left at it.
            fit = min((k / 100 for k in range(50, 201)), key=mse_at)
            near = [(a, b) for a, b in pairs if abs(b) < 1000]
            mad = sum(abs(a - b) for a, b in near) / max(len(near), 1)
            clear = [(a, b) for a, b in pairs if abs(b) > 50]
            side = sum((a > 0) == (b > 0) for a, b in clear) / max(len(clear), 1)
            out.append(f"{name:>10} against {ref:<10} {len(pairs):5d} positions  "
                       f"win-probability MSE {mse:.5f} ({mse_at(fit):.5f} at scale {fit:.2f})  "
                       f"mean |cp diff| {mad:6.1f} ({len(near)})  "
                       f"same side ahead {100 * side:5.1f}% ({len(clear)})")
    return "\n".join(out)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("games_file")
    ap.add_argument("--games", type=int, default=100)
    ap.add_argument("--per-game", type=int, default=2)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--label", nargs=4, action="append", default=[], metavar=("NAME", "PATH", "LIMIT", "SCALE"))
    ap.add_argument("--ref", action="append", default=[], help="a label the others are compared with (repeatable)")
    ap.add_argument("--result-cp", type=float, default=180.0, help="centipawns of the logistic's unit")
    ap.add_argument("--hash", type=int, default=64)
    ap.add_argument("--out", required=True)
    ap.add_argument("--summary-only", action="store_true")
    args = ap.parse_args()
    names = ["file"] + [name for name, *_ in args.label]
    refs = args.ref or names[-1:]
    if args.summary_only:
        with open(args.out) as f:
            header = f.readline().split()
            rows = [dict(zip(header, map(parse_score, line.split()))) for line in f]
        names = header[2:]
    else:
        engines = [(name, Peer(path, args.hash, ["setoption name UCI_AnalyseMode value true"]), limit, float(scale))
                   for name, path, limit, scale in args.label]
        rows = []
        with open(args.out, "w") as out:
            out.write("game ply " + " ".join(names) + "\n")
            for g, ply, moves, file_score in positions(args.games_file, args.games, args.per_game, args.seed):
                row = {"game": g, "ply": ply, "file": file_score}
                for name, engine, limit, scale in engines:
                    engine.send("ucinewgame")
                    _, score = engine.search(moves, limit)
                    score = 0 if score is None else score
                    row[name] = round(score * scale) if isinstance(score, int) else score
                rows.append(row)
                out.write(f"{g} {ply} " + " ".join(str(row[n]) for n in names) + "\n")
                out.flush()
        for _, engine, _, _ in engines:
            engine.send("quit")
    print(summary(rows, names, refs, args.result_cp, results(args.games_file)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
