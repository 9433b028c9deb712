#!/bin/sh
# Installs what the network pipeline needs on Debian 12: PyTorch and NumPy/SciPy for
# the trainers, zstd for the shipped files, and the teacher engine for the training
# games and the strength matches. Build tools only: the program and ./test.sh need none.
set -eu
apt-get update
DEBIAN_FRONTEND=noninteractive apt-get install -y python3-torch python3-numpy python3-scipy zstd fairy-stockfish
