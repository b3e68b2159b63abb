#!/bin/sh
# The results benchmark over a Shotwell library: 2,000 groups of two library photos (4,000
# photos in a library made for the run), thumbnails read through the library.
#   bench/results/run-library.sh [FOLDER] [GROUPS]   (default /tmp/lumasift-bench-results, 2000)
set -eu
here=$(dirname "$0")
folder=${1:-/tmp/lumasift-bench-results}
groups=${2:-2000}
bin=${BENCH_RESULTS:-$here/../../build/bench/results/bench_results}
[ -d "$folder" ] || "$here/make-photos.sh" "$folder"
exec xvfb-run -a -s "-screen 0 1280x900x24" "$bin" --library "$folder" "$groups"
