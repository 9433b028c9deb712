// velqa-core: the Xiangqi game model (pieces, positions, rules, FEN, notation,
// repetition, session, set-up board) and the board world of one game.
#pragma once
