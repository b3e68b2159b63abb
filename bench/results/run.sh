#!/bin/sh
# Opens a 10,000-group result in a real (virtual X) window and prints the frame figures.
#   bench/results/run.sh [FOLDER]      (default /tmp/lumasift-bench-results)
set -eu
here=$(dirname "$0")
folder=${1:-/tmp/lumasift-bench-results}
bin=${BENCH_RESULTS:-$here/../../build/bench/results/bench_results}
[ -d "$folder" ] || "$here/make-photos.sh" "$folder"
exec xvfb-run -a -s "-screen 0 1280x900x24" "$bin" "$folder" 10000
