# Shared by the exact-scan benchmark scripts: paths and installing the tools they need.
# Source it; do not run it.

bench_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
repo_root="$(cd "$bench_root/.." && pwd)"
data_dir="$bench_root/data"
out_dir="$bench_root/out"

# Installs the Debian packages named as arguments that are missing (root, or a normal user
# through sudo). Benchmark tools are installed here, not by scripts/install-deps.
ensure_packages() {
    local missing=() p
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        command -v sudo >/dev/null 2>&1 || { echo "bench: needs root or sudo to install ${missing[*]}" >&2; return 1; }
        sudo=(sudo)
    fi
    echo "bench: installing ${missing[*]}" >&2
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 install -y --no-install-recommends "${missing[@]}" >&2 \
        || { "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=300 update >&2 \
             && "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 install -y --no-install-recommends "${missing[@]}" >&2; }
}
