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
