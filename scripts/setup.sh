#!/usr/bin/env bash
# Installs the Debian packages the build, the service and the tests need.
# Packages already present are skipped, so running it again costs nothing.
set -euo pipefail

# What building and running the service needs; `setup.sh test` adds the test tools, `setup.sh package`
# the tools that build and check the Debian package.
what="${1:-run}"
node18_dir="$(cd "$(dirname "$0")/.." && pwd)/tests/js/.node18"

# Node.js 18 is the version Debian 12 ships; another one (a newer one from elsewhere) is not it.
debian_node_installed() {
    ! command -v node >/dev/null || [[ "$(node --version)" == v18.* ]]
}
packages=(
    build-essential cmake ninja-build pkg-config
    libboost-dev nlohmann-json3-dev libssl-dev openssl
    libhidapi-dev libusb-1.0-0-dev libspdlog-dev libfmt-dev
    libpcsclite-dev
)
package_tools=(dpkg-dev lintian desktop-file-utils systemd udev man-db)
case "$what" in
    run) ;;
    package) packages+=("${package_tools[@]}") ;;
    test)
        packages+=(libgtest-dev libgmock-dev libbenchmark-dev socat curl chromium "${package_tools[@]}")
        # The sanitizer builds use clang and its runtimes; lld links every build where it is there.
        packages+=(clang lld libclang-rt-14-dev)
        # PC/SC readers are tested against pcscd with the virtual reader driver and virtual cards.
        packages+=(pcscd vsmartcard-vpcd vsmartcard-vpicc python3-virtualsmartcard python3-pycryptodome)
        # The JavaScript client's tests need Node.js 18 or later with npm; keep one that is already there.
        command -v node >/dev/null && command -v npm >/dev/null || packages+=(nodejs npm)
        # The client is tested under Debian 12's own Node.js (18) as well: where the installed node is
        # another, Debian's is unpacked beside the tests (below), and its runtime needs these.
        if ! debian_node_installed; then
            packages+=(node-acorn node-cjs-module-lexer node-undici libuv1 libc-ares2 libicu72 libbrotli1 libnghttp2-14)
        fi
        ;;
    *) echo "usage: setup.sh [run|test|package]" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
install_js_test_modules() {
    # The test modules are pinned by tests/js/package-lock.json; fetched once.
    local dir
    dir="$(dirname "$0")/../tests/js"
    # The lock file's copy in node_modules says which lock the modules were installed from.
    cmp -s "$dir/package-lock.json" "$dir/node_modules/.installed-lock" && return 0
    (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error && cp package-lock.json node_modules/.installed-lock)
}

# Debian 12's nodejs and libnode108, unpacked into tests/js/.node18 with a `node` that runs them.
unpack_debian_node18() {
    debian_node_installed && return 0
    local version
    version=$(apt-cache madison nodejs | awk '$3 ~ /^18\./ { print $3; exit }')
    [ -n "$version" ] || { echo "Debian's nodejs 18 is not in the package lists" >&2; return 1; }
    [ "$(cat "$node18_dir/version" 2>/dev/null)" = "$version" ] && return 0
    rm -rf "$node18_dir"
    mkdir -p "$node18_dir/debs"
    chmod 777 "$node18_dir/debs"  # apt's download user writes here when root runs it
    (cd "$node18_dir/debs" && apt-get download -qq "nodejs=$version" "libnode108=$version")
    for deb in "$node18_dir"/debs/*.deb; do dpkg-deb -x "$deb" "$node18_dir/root"; done
    rm -rf "$node18_dir/debs"
    cat >"$node18_dir/node" <<'SCRIPT'
#!/bin/sh
# Debian 12's node from this folder, with its libnode beside it.
here=$(dirname "$(readlink -f "$0")")
lib=$(dirname "$(find "$here/root/usr/lib" -name 'libnode.so.*' | head -n 1)")
LD_LIBRARY_PATH="$lib${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" exec "$here/root/usr/bin/node" "$@"
SCRIPT
    chmod +x "$node18_dir/node"
    "$node18_dir/node" --version >/dev/null
    echo "$version" >"$node18_dir/version"
}

js_modules() {
    if [ "$what" = test ]; then
        install_js_test_modules
        unpack_debian_node18
    fi
}

if [ ${#missing[@]} -eq 0 ]; then
    js_modules
    exit 0
fi

echo "Installing missing packages: ${missing[*]}"
run_as_root=()
if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || { echo "Please install as root: ${missing[*]}" >&2; exit 1; }
    run_as_root=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${run_as_root[@]}" apt-get update -qq
"${run_as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
js_modules
