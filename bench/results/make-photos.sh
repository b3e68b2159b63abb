#!/bin/sh
# Makes the photo folder of the results benchmark: 400 distinct 1600x1200 JPEG photos, each
# hard-linked under 50 names, so 20,000 paths (10,000 groups of two) cost the disk 400 files.
set -eu
out=${1:?usage: make-photos.sh FOLDER}
bin=${BENCH_RESULTS:-$(dirname "$0")/../../build/bench/results/bench_results}
QT_QPA_PLATFORM=offscreen "$bin" --make-photos "$out"
