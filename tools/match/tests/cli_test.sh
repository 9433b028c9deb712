#!/bin/sh
# End to end: two fake engines that both always answer h3e3 (ranks 1-10). After the
# opening h2e2 h9g7, Red's h2e2 is illegal, so Red loses both games and the score is even.
set -e
match="$1"
fake="sh $(dirname "$0")/data/fake_engine.sh"
out=$("$match" --engine "$fake" --ranks-from-one --engine "$fake" --ranks-from-one --movetime 10 --games 2)
echo "$out"
[ "$(echo "$out" | grep -c '0-1 (illegal move h2e2, 2 plies)')" = 2 ]
echo "$out" | grep -q '2 games, +1 =0 -1, score 50.0% ± 69.3%, Elo +0 \[-inf, +inf\]'

# Openings from a file, two games at a time: after c3c4 g6g5 Red's h2e2 is legal and
# Black's is not, so each opening gives one win to each colour and the score stays even.
openings=$(mktemp)
trap 'rm -f "$openings"' EXIT
printf 'c3c4 g6g5\n# a comment\n\nh2e2 h9g7\n' > "$openings"
out=$("$match" --engine "$fake" --ranks-from-one --engine "$fake" --ranks-from-one --movetime 10 --games 4 \
      --jobs 2 --openings "$openings")
echo "$out"
[ "$(echo "$out" | grep -c 'opening c3c4 g6g5: 1-0 (illegal move h2e2, 3 plies)')" = 2 ]
[ "$(echo "$out" | grep -c 'opening h2e2 h9g7: 0-1 (illegal move h2e2, 2 plies)')" = 2 ]
echo "$out" | grep -q '4 games, +2 =0 -2, score 50.0%'
if "$match" --engine "$fake" --engine "$fake" --openings /nonexistent 2>/dev/null; then exit 1; fi

# A depth cap goes with the move time, the first engine's own with --depth-a; never on a clock.
golog=$(mktemp)
trap 'rm -f "$openings" "$golog"' EXIT
GO_LOG="$golog" "$match" --engine "$fake" --ranks-from-one --engine "$fake" --ranks-from-one --movetime 10 \
    --depth 6 --depth-a 9 --games 2 --openings "$openings" > /dev/null
[ "$(sort -u "$golog")" = "$(printf 'go depth 6 movetime 10\ngo depth 9 movetime 10')" ]
if "$match" --engine "$fake" --engine "$fake" --tc 1+0 --depth 6 2>/dev/null; then exit 1; fi

# The games in the training format, to be scored: every game, and only those A lost
# (Red's illegal answer after h2e2 h9g7 loses A its Red game; c3c4 g6g5 loses A its Black one).
games=$(mktemp)
losses=$(mktemp)
trap 'rm -f "$openings" "$golog" "$games" "$losses"' EXIT
"$match" --engine "$fake" --ranks-from-one --engine "$fake" --ranks-from-one --movetime 10 --games 4 \
    --openings "$openings" --games-out "$games" --losses-out "$losses" > /dev/null
[ "$(sort "$games")" = "$(printf 'B h2e2:x h9g7:x\nB h2e2:x h9g7:x\nR c3c4:x g6g5:x h2e2:?\nR c3c4:x g6g5:x h2e2:?')" ]
[ "$(cat "$losses")" = "$(printf 'R c3c4:x g6g5:x h2e2:?\nB h2e2:x h9g7:x')" ]
if "$match" --engine "$fake" --engine "$fake" --games-out /nonexistent/dir/g.txt 2>/dev/null; then exit 1; fi

# On a clock of half a second the slow engine loses on time in both colours, before
# its (here illegal) move is even looked at.
printf 'c3c4 g6g5\n' > "$openings"
out=$("$match" --engine "$fake" --ranks-from-one --engine "$fake slow" --ranks-from-one --tc 0.5+0 --games 2 \
      --openings "$openings")
echo "$out"
[ "$(echo "$out" | grep -c '(time: [0-9]* ms used of 500, [23] plies)')" = 2 ]
echo "$out" | grep -q '2 games, +2 =0 -0'
echo "$out" | grep -q 'lost on time: A:sh 0, B:sh 2'
if "$match" --engine "$fake" --engine "$fake" --tc 3+x 2>/dev/null; then exit 1; fi

# Time odds: the slow engine as A on its own 0.5 s clock loses on time, while B's
# clock of 10 s would have held its second.
out=$("$match" --engine "$fake slow" --ranks-from-one --engine "$fake" --ranks-from-one --tc 10+0 --tc-a 0.5+0 \
      --games 2 --openings "$openings")
echo "$out"
echo "$out" | grep -q 'lost on time: A:sh 2, B:sh 0'
if "$match" --engine "$fake" --engine "$fake" --tc-a 1+0 2>/dev/null; then exit 1; fi
