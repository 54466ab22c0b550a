#!/usr/bin/env bash
# Prepares a Debian machine to cross-build Vantrel and run its tests under Wine:
# packages, SQLite and libmaxminddb built from Debian's source packages for the
# MinGW-w64 toolchain, and a template Wine prefix. Idempotent and quick when done.
#
# Sourced by build.sh and test.sh, which then find in the environment:
#   VANTREL_DEPS_PREFIX    ;-separated install prefixes of the built dependencies
#   VANTREL_WINE_TEMPLATE  a prepared Wine prefix, copied for every test run
# Everything lands under VANTREL_CACHE_DIR (default ~/.cache/vantrel), outside the clone.

set -euo pipefail
shopt -s inherit_errexit

VANTREL_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
VANTREL_CACHE_DIR=${VANTREL_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/vantrel}
export VANTREL_ROOT VANTREL_CACHE_DIR
export DEBIAN_FRONTEND=noninteractive

readonly MINGW_TRIPLE=x86_64-w64-mingw32
readonly REQUIRED_PACKAGES=(mingw-w64 wine64 wine xvfb xauth dpkg-dev ccache cmake ninja-build
                            tcl make gcc g++ googletest fonts-dejavu-core fonts-wqy-microhei clang-format)

log() { printf '[setup] %s\n' "$*" >&2; }

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

install_packages() {
    local missing=()
    local package
    for package in "${REQUIRED_PACKAGES[@]}"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' \
            || missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    log "installing ${missing[*]}"
    as_root apt-get update -qq
    as_root apt-get install -y -qq "${missing[@]}" >/dev/null
}

# Writes deb-src twins of the machine's own Debian entries (same URIs, suites and
# components), so that 'apt-get source' reaches the mirror apt already uses.
derive_source_entries() {
    local codename
    codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
    local target=/etc/apt/sources.list.d/vantrel-deb-src.sources
    local stanzas
    stanzas=$( {
        shopt -s nullglob
        for file in /etc/apt/sources.list.d/*.sources; do
            [ "$file" = "$target" ] || { cat "$file"; echo; }
        done
        # One-line entries become stanzas too.
        for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
            [ -f "$file" ] || continue
            awk '$1 == "deb" {
                     i = 2; opts = ""
                     if ($2 ~ /^\[/) { while ($i !~ /\]$/) { opts = opts " " $i; i++ } opts = opts " " $i; i++ }
                     signed = ""
                     if (match(opts, /signed-by=[^] ]+/)) signed = substr(opts, RSTART + 10, RLENGTH - 10)
                     comps = ""; for (j = i + 2; j <= NF; j++) comps = comps " " $j
                     printf "Types: deb\nURIs: %s\nSuites: %s\nComponents:%s\n", $i, $(i + 1), comps
                     if (signed != "") printf "Signed-By: %s\n", signed
                     print ""
                 }' "$file"
        done
    } | awk -v codename="$codename" '
        function flush() {
            if (types ~ /(^| )deb( |$)/ && enabled != "no" && suites != "") {
                n = split(suites, list, " "); kept = ""
                for (k = 1; k <= n; k++)
                    if (list[k] == codename || index(list[k], codename "-") == 1) kept = kept " " list[k]
                if (kept != "") {
                    printf "Types: deb-src\nURIs: %s\nSuites:%s\nComponents: %s\n", uris, kept, comps
                    if (signed != "") printf "Signed-By: %s\n", signed
                    print ""
                }
            }
            types = uris = suites = comps = signed = enabled = ""
        }
        /^[ \t]*#/ { next }
        /^[ \t]*$/ { flush(); next }
        {
            key = tolower($1); sub(/:$/, "", key); $1 = ""; sub(/^ +/, "")
            if (key == "types") types = $0
            else if (key == "uris") uris = $0
            else if (key == "suites") suites = $0
            else if (key == "components") comps = $0
            else if (key == "signed-by") signed = $0
            else if (key == "enabled") enabled = tolower($0)
        }
        END { flush() }')
    if [ -z "$stanzas" ]; then
        log "no Debian entry for '$codename' in the apt configuration: cannot add deb-src"
        return 1
    fi
    printf '%s\n' "$stanzas" | as_root tee "$target" >/dev/null
}

ensure_source_entries() {
    if ! apt-get indextargets --format '$(CREATED_BY)' 2>/dev/null | grep -qx Sources; then
        log "adding deb-src entries derived from the apt configuration"
        derive_source_entries
        as_root apt-get update -qq
    elif ! apt-get source --print-uris sqlite3 >/dev/null 2>&1; then
        as_root apt-get update -qq
    fi
}

# The version 'apt-get source' would fetch, read from the local package lists.
source_version() {
    apt-get source --print-uris "$1" 2>/dev/null \
        | sed -n "s/^'[^']*' $1_\(.*\)\.dsc .*/\1/p" | head -n 1
}

# Fetches and unpacks a source package into a fresh work folder; prints its path.
fetch_source() {
    local package=$1 work=$2
    rm -rf "$work" && mkdir -p "$work"
    (cd "$work" && apt-get source -qq "$package" >/dev/null 2>&1)
    find "$work" -mindepth 1 -maxdepth 1 -type d -name "$package-*" | head -n 1
}

# Besides the amalgamation, the library carries SQLite's recovery extension (ext/recover),
# which reads what is left of a damaged history database; it reads pages through the
# "sqlite_dbpage" table, which the amalgamation leaves out unless asked.
build_sqlite() {
    local prefix=$1 work=$2
    local source
    source=$(fetch_source sqlite3 "$work")
    if [ ! -f "$source/ext/recover/sqlite3recover.c" ]; then
        log "the sqlite3 source package has no recovery extension (ext/recover)"
        return 1
    fi
    mkdir -p "$work/native"
    # The amalgamation is generated natively (it needs tclsh), then cross-compiled.
    (cd "$work/native" && "$source/configure" --disable-tcl >/dev/null && make -s sqlite3.c >/dev/null)
    mkdir -p "$prefix/include" "$prefix/lib"
    local flags=(-O2 -DSQLITE_THREADSAFE=1 -DSQLITE_DQS=0 -DSQLITE_OMIT_LOAD_EXTENSION -DSQLITE_DEFAULT_MEMSTATUS=0
                 -DSQLITE_ENABLE_DBPAGE_VTAB)
    "$MINGW_TRIPLE-gcc-posix" "${flags[@]}" -c "$work/native/sqlite3.c" -o "$work/sqlite3.o"
    # Built into the library as part of SQLite itself (SQLITE_CORE), not as a loadable extension.
    local part
    for part in sqlite3recover dbdata; do
        "$MINGW_TRIPLE-gcc-posix" "${flags[@]}" -DSQLITE_CORE -I"$work/native" \
            -c "$source/ext/recover/$part.c" -o "$work/$part.o"
    done
    "$MINGW_TRIPLE-ar" rcs "$prefix/lib/libsqlite3.a" "$work/sqlite3.o" "$work/sqlite3recover.o" "$work/dbdata.o"
    cp "$work/native/sqlite3.h" "$source/ext/recover/sqlite3recover.h" "$prefix/include/"
}

build_maxminddb() {
    local prefix=$1 work=$2
    local source
    source=$(fetch_source libmaxminddb "$work")
    cmake -S "$source" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$VANTREL_ROOT/cmake/mingw-w64-x86_64.cmake" \
        -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTING=OFF -DCMAKE_INSTALL_PREFIX="$prefix" >/dev/null
    cmake --build "$work/build" >/dev/null
    cmake --install "$work/build" >/dev/null
}

# Builds one dependency into a prefix keyed by its version, the compiler and the builder's
# own text, unless a complete build is already there: a changed recipe (another flag, a
# further part) builds anew instead of reusing what the old one left. Prints the prefix.
ensure_dependency() {
    local package=$1 builder=$2
    local version compiler recipe prefix
    version=$(source_version "$package")
    if [ -z "$version" ]; then
        log "apt has no source package '$package'"
        return 1
    fi
    compiler=$("$MINGW_TRIPLE-gcc-posix" -dumpversion)
    recipe=$(declare -f "$builder" | sha256sum | cut -c1-12)
    prefix="$VANTREL_CACHE_DIR/deps/$package-$version-gcc$compiler-$recipe"
    if [ ! -f "$prefix/.complete" ]; then
        log "building $package $version (first run only)"
        rm -rf "$prefix"
        "$builder" "$prefix" "$VANTREL_CACHE_DIR/work/$package"
        rm -rf "$VANTREL_CACHE_DIR/work/$package"
        touch "$prefix/.complete"
    fi
    echo "$prefix"
}

# A bare prefix, plus the font replacement DirectWrite needs to measure "Segoe UI": a face
# with Chinese glyphs, since neither GDI nor Wine's DirectWrite falls back to another face and
# Chinese texts would otherwise draw as boxes. The suffix names the template's recipe: a new
# recipe makes a new template.
ensure_wine_template() {
    local template="$VANTREL_CACHE_DIR/wine/$(WINEDEBUG=-all wine --version | tr -c 'A-Za-z0-9.\n-' _)-v2"
    if [ ! -f "$template/.complete" ]; then
        log "preparing a Wine prefix (first run only)"
        rm -rf "$template" && mkdir -p "$template"
        (
            export WINEPREFIX=$template WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
            wineboot --init >/dev/null 2>&1
            wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v 'Segoe UI' /t REG_SZ /d 'WenQuanYi Micro Hei' /f >/dev/null 2>&1
            wineserver -w
        )
        touch "$template/.complete"
    fi
    echo "$template"
}

install_packages
ensure_source_entries
mkdir -p "$VANTREL_CACHE_DIR"

# The three slow first-run steps are independent: run them side by side.
results=$(mktemp -d)
trap 'rm -rf "$results"' EXIT
ensure_dependency sqlite3 build_sqlite >"$results/sqlite3" &
sqlite_job=$!
ensure_dependency libmaxminddb build_maxminddb >"$results/libmaxminddb" &
maxminddb_job=$!
ensure_wine_template >"$results/wine" &
wine_job=$!
failed=0
for job in "$sqlite_job" "$maxminddb_job" "$wine_job"; do
    wait "$job" || failed=1
done
if [ "$failed" -ne 0 ]; then
    log "setup failed"
    exit 1
fi

VANTREL_DEPS_PREFIX="$(cat "$results/sqlite3");$(cat "$results/libmaxminddb")"
VANTREL_WINE_TEMPLATE=$(cat "$results/wine")
export VANTREL_DEPS_PREFIX VANTREL_WINE_TEMPLATE
rm -rf "$results"
trap - EXIT
