#!/usr/bin/env bash
# Figures of similarity scans at collection scale:
#   grouping through the index against comparing every pair (generated prints, and prints of
#   generated pictures), the print pass on 1 and 2 workers, a cold scan against a rescan from
#   the print cache, and a cold scan against findimagedupes on 12-megapixel photos; and the
#   grouping with FAISS (exact flat index, range search) as the index.
#   bench/scale/run.sh [BUILD_DIR]     (default: build)
# Images go to bench/data/scale/ (made once). Installs hyperfine, findimagedupes, FAISS and
# OpenBLAS if missing.
set -euo pipefail
need=()
for p in hyperfine findimagedupes libheif-examples libfaiss-dev libopenblas0-pthread libopenblas-pthread-dev; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || need+=("$p")
done
if [ ${#need[@]} -gt 0 ]; then
    sudo=(); [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -y -q --no-install-recommends install "${need[@]}"
fi
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(realpath -m "${1:-$root/build}")
data=$root/bench/data/scale
export QT_QPA_PLATFORM=offscreen

[ -d "$build" ] || cmake -S "$root" -B "$build" -G Ninja >/dev/null
ninja -C "$build" -j2 lumasift_engine lumasift-scan >/dev/null
cmake -S "$here" -B "$build/bench-scale" -G Ninja -DLUMASIFT_BUILD="$build" >/dev/null
ninja -C "$build/bench-scale" >/dev/null
bench=$build/bench-scale/scale_bench
scan=$build/src/cli/lumasift-scan

echo "## Grouping: index against every pair (wall, user CPU, peak memory)"
for args in "group 2000 1 all-pairs" "group 5000 2 all-pairs" "group 20000 2" "group 100000 2" "scenes 3000 2 all-pairs"; do
    /usr/bin/time -f "  ($args: wall %e s, user %U s, peak %M KB)" "$bench" $args
done

echo "## Grouping: the engine's index against FAISS (flat index, range search, OpenBLAS)"
for n in 2000 5000; do
    OPENBLAS_NUM_THREADS=2 /usr/bin/time -f "  (FAISS run of $n: wall %e s, user %U s, peak %M KB)" "$build/bench-scale/faiss_bench" "$n" 2
done

[ -d "$data/folder" ] || "$bench" make "$data/folder" 5000 640 480
[ -d "$data/photos" ] || "$bench" make "$data/photos" 300 4000 3000
# The same photos with every other PNG turned into HEIC: JPEG, PNG, WEBP and HEIC side by side.
if [ ! -d "$data/photos-heic" ]; then
    cp -r "$data/photos" "$data/photos-heic.part"
    i=0
    while IFS= read -r png; do
        if [ $((i % 2)) -eq 0 ]; then
            heif-enc -q 85 -o "${png%.png}.heic" "$png" >/dev/null && rm "$png"
        fi
        i=$((i + 1))
    done < <(find "$data/photos-heic.part" -name '*.png' | sort)
    mv "$data/photos-heic.part" "$data/photos-heic"
fi

echo "## Print pass of 300 12-megapixel photos (JPEG, PNG, WEBP, HEIC), 1 and 2 workers"
for w in 1 2 1 2; do "$bench" printpass "$data/photos-heic" "$w"; done

echo "## First scan and rescan of $(find "$data/folder" -type f | wc -l) images (print cache)"
cache=$(mktemp -d)
XDG_CACHE_HOME=$cache /usr/bin/time -f "  first scan: wall %e s, user %U s, peak %M KB" "$scan" --mode similar --limit all "$data/folder" >/dev/null
XDG_CACHE_HOME=$cache /usr/bin/time -f "  rescan:     wall %e s, user %U s, peak %M KB" "$scan" --mode similar --limit all "$data/folder" >/dev/null
rm -rf "$cache"

echo "## Cold similar scan against findimagedupes, 300 12-megapixel photos (JPEG, PNG, WEBP, HEIC)"
hyperfine -w 0 -r 3 \
    "$scan --mode similar --limit all --no-cache $data/photos-heic" \
    "findimagedupes -R -q $data/photos-heic"
