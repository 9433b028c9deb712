#!/usr/bin/env python3
"""New scores for the positions of teacher games, from a stronger engine (a UCI peer
such as Pikafish-HCE, or our own engine at many more nodes than it plays at) at a fixed
depth or node count.

Reads games in gen_games.py's format and writes the same lines with each score
replaced by the labeller's (the side to move's centipawns before the move, 'm+N'/'m-N'
for mates); the moves, the result and the 'x' of the random opening moves stay, so
`datagen convert` and the trainers read the output unchanged. Worker W of N takes
games W, W+N, ... of the inputs in order, appending a line per game, so a stopped
run restarts with --skip set to the lines already written:

    relabel_games.py --worker 0 --workers 4 --depth 10 --out w0.txt games/*.txt

Our engine labels in its own units; --scale puts them in the peer's centipawns (its cp
per engine unit, as the trainer fits it), so its games train beside the peer's:

    relabel_games.py --labeller build/tools/velqa-uci/velqa-uci \
        --option "name UCI_AnalyseMode value true" --nodes 200000 --scale 1.337 ..."""
import argparse
import sys
import time

from gen_games import Peer


class Labeller(Peer):
    name = "labeller"

    def __init__(self, path, hash_mb, options=(), scale=1.0):
        super().__init__(path, hash_mb, options)
        self.scale = scale

    def score(self, moves, limit):
        _, score = self.search(moves, limit)
        if score is None:
            return 0
        # Mates keep their distance; only centipawns change units.
        return round(score * self.scale) if isinstance(score, int) else score


def relabel(lab, line, limit):
    result, *record = line.split()
    moves, out = [], []
    lab.send("ucinewgame")
    for item in record:
        move, old = item.split(":")
        # The random opening moves were never scored; the trainer skips them.
        out.append(item if old == "x" else f"{move}:{lab.score(moves, limit)}")
        moves.append(move)
    return result + " " + " ".join(out)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("games", nargs="+")
    ap.add_argument("--out", required=True)
    ap.add_argument("--worker", type=int, default=0)
    ap.add_argument("--workers", type=int, default=1)
    ap.add_argument("--skip", type=int, default=0, help="games of this worker already written")
    ap.add_argument("--limit", type=int, default=None, help="at most this many games of this worker")
    ap.add_argument("--depth", type=int, default=None)
    ap.add_argument("--nodes", type=int, default=None)
    ap.add_argument("--labeller", default="/tmp/pika/pfhce-src/src/pikafish")
    ap.add_argument("--hash", type=int, default=16)
    ap.add_argument("--option", action="append", default=[],
                    help='a line "name N value V" sent to the labeller as setoption (repeatable)')
    ap.add_argument("--scale", type=float, default=1.0, help="the labeller's centipawns are multiplied by this")
    ap.add_argument("--until", type=float, default=None, help="stop after this Unix time")
    args = ap.parse_args()
    limit = f"depth {args.depth}" if args.depth else f"nodes {args.nodes or 20000}"
    lab = Labeller(args.labeller, args.hash, [f"setoption {o}" for o in args.option], args.scale)
    mine = 0
    done = 0
    with open(args.out, "a") as out:
        n = 0
        for path in args.games:
            with open(path) as f:
                for line in f:
                    if not line.strip():
                        continue
                    take = n % args.workers == args.worker
                    n += 1
                    if not take:
                        continue
                    mine += 1
                    if mine <= args.skip:
                        continue
                    if args.limit is not None and done >= args.limit:
                        break
                    if args.until and time.time() > args.until:
                        break
                    out.write(relabel(lab, line, limit) + "\n")
                    out.flush()
                    done += 1
    lab.send("quit")
    return 0


if __name__ == "__main__":
    sys.exit(main())
