#!/usr/bin/env python3
"""Self-play games of the teacher engine (fairy-stockfish, xiangqi) for training data.

Each game starts with a few random legal moves, then the teacher plays both sides at a
fixed node count, or with --peer a UCI Xiangqi engine in our coordinates (such as
Pikafish-HCE) plays both sides at a fixed --depth. With --player as well (such as
velqa-uci) that engine plays both sides at --player-nodes a move and the peer only
scores each position at --depth, so the positions are the ones our engine reaches and
the labels come from a deeper search than its own. With --player-labels SCALE the
player's own score of each move is the label instead (times SCALE, its centipawns in the
peer's), the peer only lists the random opening's legal moves, and the player searches in
analysis mode, so a fixed node count is a search rather than a playing level. One game
per output line, appended and flushed, so a stopped run loses at most the game in
progress and a restart just goes on:

    R|B|D  move:score move:score ...

Moves are in our coordinates (ranks 0-9); the score is the teacher's, in its
centipawns from the side to move's point of view before the move ('x' for the random
opening moves, 'm+N'/'m-N' for mate scores)."""
import argparse
import os
import random
import subprocess
import sys
import time


def ours(move):
    # a1..i10 -> a0..i9
    f1, rest = move[0], move[1:]
    i = 1
    while i < len(rest) and rest[i].isdigit():
        i += 1
    r1, t = int(rest[:i]) - 1, rest[i:]
    f2, r2 = t[0], int(t[1:]) - 1
    return f"{f1}{r1}{f2}{r2}"


def theirs(move):
    return f"{move[0]}{int(move[1]) + 1}{move[2]}{int(move[3]) + 1}"


class UciEngine:
    """A UCI engine on pipes, one thread, with its hash set and ready."""

    name = "engine"
    stderr = None  # inherited unless a subclass silences it

    def __init__(self, path, hash_mb, options=()):
        self.p = subprocess.Popen([path], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  stderr=self.stderr, text=True, bufsize=1)
        self.send("uci")
        self.wait("uciok")
        for option in options:
            self.send(option)
        self.send(f"setoption name Hash value {hash_mb}")
        self.send("setoption name Threads value 1")
        self.send("isready")
        self.wait("readyok")

    def send(self, line):
        self.p.stdin.write(line + "\n")
        self.p.stdin.flush()

    def readline(self):
        line = self.p.stdout.readline()
        if not line:
            raise RuntimeError(f"{self.name} ended")
        return line

    def wait(self, token):
        while True:
            line = self.readline()
            if line.startswith(token):
                return line

    def search_result(self, exact_only=False):
        """(bestmove, last score) of the running search; the score is cp, 'm+N'/'m-N'
        or None. exact_only skips bound scores of aspiration fails."""
        score = None
        while True:
            parts = self.readline().split()
            if parts and parts[0] == "info" and "score" in parts and not (
                    exact_only and ("upperbound" in parts or "lowerbound" in parts)):
                k = parts.index("score")
                if parts[k + 1] == "cp":
                    score = int(parts[k + 2])
                elif parts[k + 1] == "mate":
                    n = int(parts[k + 2])
                    score = ("m+" if n > 0 else "m-") + str(abs(n))
            elif parts and parts[0] == "bestmove":
                return parts[1], score


class Teacher(UciEngine):
    name = "teacher"
    # The teacher counts ranks from one.
    to_ours = staticmethod(ours)
    to_theirs = staticmethod(theirs)
    # Fixed-depth peers report aspiration bounds; the node-limited teacher's last score is kept.
    exact_only = False

    def __init__(self, path, hash_mb):
        super().__init__(path, hash_mb, ["setoption name UCI_Variant value xiangqi"])

    def position(self, moves):
        self.send("position startpos" + (" moves " + " ".join(self.to_theirs(m) for m in moves) if moves else ""))

    def legal_moves(self, moves):
        self.position(moves)
        self.send("go perft 1")
        out = []
        while True:
            line = self.p.stdout.readline().strip()
            if line.startswith("Nodes searched"):
                return out
            if ":" in line and line[0] in "abcdefghi":
                out.append(self.to_ours(line.split(":")[0]))

    def search(self, moves, limit):
        """limit: the go line's limit, such as 'nodes 2500' or 'depth 10'."""
        self.position(moves)
        self.send(f"go {limit}")
        best, score = self.search_result(exact_only=self.exact_only)
        return (None if best in ("(none)", "0000") else self.to_ours(best)), score


class Peer(Teacher):
    """A Xiangqi engine in our coordinates that needs no variant option."""
    name = "peer"
    stderr = subprocess.DEVNULL
    to_ours = to_theirs = staticmethod(lambda m: m)
    exact_only = True

    def __init__(self, path, hash_mb, options=()):
        UciEngine.__init__(self, path, hash_mb, options)


def value(score):
    if isinstance(score, int):
        return score
    return 100000 if score.startswith("m+") else -100000


def play(teacher, rng, args, player=None):
    teacher.send("ucinewgame")
    if player:
        player.send("ucinewgame")
    moves, record = [], []
    for _ in range(rng.randint(args.random_min, args.random_max)):
        legal = teacher.legal_moves(moves)
        if not legal:
            return None
        m = rng.choice(legal)
        moves.append(m)
        record.append(f"{m}:x")
    streak_side, streak = None, 0
    quiet = 0
    while True:
        side = len(moves) % 2  # 0 Red to move
        if player and args.player_labels is not None:
            best, score = player.search(moves, f"nodes {args.player_nodes}")
            if isinstance(score, int):
                score = round(score * args.player_labels)
        else:
            best, score = teacher.search(moves, f"depth {args.depth}" if args.peer else f"nodes {args.nodes}")
        if player and args.player_labels is None and best is not None:
            # The teacher's move only says the game goes on; the player's is played.
            best = player.search(moves, f"nodes {args.player_nodes}")[0] or best
        if best is None:
            result = "B" if side == 0 else "R"  # no legal move loses
            break
        v = value(score) if score is not None else 0
        record.append(f"{best}:{score if score is not None else 0}")
        moves.append(best)
        red_v = v if side == 0 else -v
        winner = "R" if red_v >= args.win_cp else "B" if red_v <= -args.win_cp else None
        if winner and winner == streak_side:
            streak += 1
        else:
            streak_side, streak = winner, 1 if winner else 0
        if streak >= 6:
            result = winner
            break
        quiet = quiet + 1 if abs(v) <= 15 else 0
        if len(moves) >= args.max_plies or (len(moves) >= 160 and quiet >= 12):
            result = "D"
            break
    return result + " " + " ".join(record)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--out", required=True)
    ap.add_argument("--games", type=int, default=1000000)
    ap.add_argument("--seed", type=int, default=None)
    ap.add_argument("--nodes", type=int, default=3000)
    ap.add_argument("--random-min", type=int, default=4)
    ap.add_argument("--random-max", type=int, default=10)
    ap.add_argument("--win-cp", type=int, default=1500)
    ap.add_argument("--max-plies", type=int, default=300)
    ap.add_argument("--teacher", default="/usr/games/fairy-stockfish")
    ap.add_argument("--peer", default=None, help="a UCI engine in our coordinates in place of the teacher")
    ap.add_argument("--depth", type=int, default=10, help="the peer's depth a move")
    ap.add_argument("--player", default=None, help="a UCI engine in our coordinates that plays the moves (with --peer)")
    ap.add_argument("--player-nodes", type=int, default=5000, help="the player's nodes a move")
    ap.add_argument("--player-labels", type=float, default=None, metavar="SCALE",
                    help="label each position by the player's own score times SCALE")
    ap.add_argument("--hash", type=int, default=16)
    ap.add_argument("--until", type=float, default=None, help="stop after this Unix time")
    args = ap.parse_args()
    seed = args.seed if args.seed is not None else int.from_bytes(os.urandom(8), "little")
    rng = random.Random(seed)
    teacher = Peer(args.peer, args.hash) if args.peer else Teacher(args.teacher, args.hash)
    if args.player and not args.peer:
        ap.error("--player needs --peer to score its positions")
    if args.player_labels is not None and not args.player:
        ap.error("--player-labels needs --player")
    analysis = ["setoption name UCI_AnalyseMode value true"] if args.player_labels is not None else []
    player = Peer(args.player, args.hash, analysis) if args.player else None
    with open(args.out, "a") as out:
        for g in range(args.games):
            if args.until and time.time() > args.until:
                break
            line = play(teacher, rng, args, player)
            if line:
                out.write(line + "\n")
                out.flush()
    teacher.send("quit")
    if player:
        player.send("quit")


if __name__ == "__main__":
    sys.exit(main())
