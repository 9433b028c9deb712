#!/bin/sh
# A UCI engine that always answers h3e3 (ranks 1-10); with "die" it exits instead of moving,
# with "slow" it answers after a second. With GO_LOG set, each go line is appended to that file.
while read -r line; do
  case "$line" in
    uci) echo "id name fake"; echo uciok ;;
    isready) echo readyok ;;
    go*) [ -n "$GO_LOG" ] && echo "$line" >> "$GO_LOG"; [ "$1" = die ] && exit 0; [ "$1" = slow ] && sleep 1; echo "info depth 1"; echo "bestmove h3e3" ;;
    quit) exit 0 ;;
  esac
done
