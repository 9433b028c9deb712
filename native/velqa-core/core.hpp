// velqa-core: the Xiangqi game model (pieces, positions, rules, FEN, notation,
// move text, repetition). The board world of one game is velqa-world.
#pragma once
