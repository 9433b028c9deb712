#!/usr/bin/env python3
"""Games scored by the mean of two teachers: each game of OLD that relabel_games.py
rescored (found by its moves in NEW) gets, position by position, the mean of the new
score and the old one times --factor (old centipawns to new); mates and the 'x' of the
random opening moves come from the new game. Games without a new score keep the old
ones times --factor. The output keeps the order of OLD:

    mean_labels.py --old g1.txt g3.txt --new w0.txt w1.txt --factor 0.63 --out mean.txt"""
import argparse
import sys


def moves(line):
    return " ".join(item.split(":")[0] for item in line.split()[1:])


def scaled(score, factor):
    return score if score == "x" or score.startswith("m") else str(round(int(score) * factor))


def mean(old, new, factor):
    result, *a = old.split()
    _, *b = new.split()
    out = []
    for x, y in zip(a, b):
        move, so = x.split(":")
        sn = y.split(":")[1]
        plain = not any(s == "x" or s.startswith("m") for s in (so, sn))
        out.append(f"{move}:{round((int(sn) + int(so) * factor) / 2) if plain else sn}")
    return result + " " + " ".join(out)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--old", nargs="+", required=True)
    ap.add_argument("--new", nargs="+", required=True)
    ap.add_argument("--factor", type=float, required=True, help="old centipawns to new ones")
    ap.add_argument("--out", required=True)
    args = ap.parse_args()
    new = {}
    for path in args.new:
        with open(path) as f:
            for line in f:
                if line.strip():
                    new[moves(line)] = line.strip()
    both = total = 0
    with open(args.out, "w") as out:
        for path in args.old:
            with open(path) as f:
                for line in f:
                    if not line.strip():
                        continue
                    total += 1
                    rescored = new.get(moves(line))
                    if rescored:
                        both += 1
                        out.write(mean(line, rescored, args.factor) + "\n")
                    else:
                        result, *items = line.split()
                        out.write(" ".join([result] + [f"{i.split(':')[0]}:{scaled(i.split(':')[1], args.factor)}"
                                                       for i in items]) + "\n")
    print(f"{total} games, {both} with both scores", file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
