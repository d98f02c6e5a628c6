#!/bin/sh
# Installs the package to a fresh prefix and builds examples/minimal_host.cpp
# against it twice, through find_package(tarquell) and through pkg-config,
# then runs both on the sample workbook, and runs the installed tarquell.
# Checks too that each installed header stands on its own and that neither
# the headers nor the library give a host the library's Windows stand-ins.
#   install_test.sh BUILD_DIR SOURCE_DIR WORK_DIR CXX CMAKE [HOST_FLAGS]
# HOST_FLAGS: compiler flags every host of this build needs (a sanitizer's).
set -eu
build=$1 src=$2 work=$3 cxx=$4 cmake=$5 flags=${6:-}

fail() { echo "install test: $*" >&2; exit 1; }

rm -rf "$work"
mkdir -p "$work"
prefix=$work/prefix
"$cmake" --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 || fail "cmake --install failed (see $work/install.log)"

check_output() {
    # The first worksheet of the sample: text, a date and a currency amount.
    grep -q 'text	Café crème' "$1" || fail "$2: no text cell in its output"
    grep -q '	type 6	45351$' "$1" || fail "$2: no date cell in its output"
    grep -q '	type 18	3.5$' "$1" || fail "$2: no currency cell in its output"
}

# 1. CMake package.
"$cmake" -S "$src/examples" -B "$work/cmake" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_CXX_COMPILER="$cxx" \
    -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" >"$work/cmake.log" 2>&1 || fail "configuring against find_package(tarquell) failed (see $work/cmake.log)"
"$cmake" --build "$work/cmake" >>"$work/cmake.log" 2>&1 || fail "building with find_package failed (see $work/cmake.log)"
"$work/cmake/minimal_host" "$src/examples/sample.xls" >"$work/cmake.out" || fail "minimal_host (CMake) failed"
check_output "$work/cmake.out" "minimal_host (CMake)"

# 2. Each installed header compiles on its own, and the headers leave the
# names of the Windows services the library stands in for to the host.
for header in "$prefix"/include/tarquell/*.h; do
    printf '#include <tarquell/%s>\n' "$(basename "$header")" |
        "$cxx" -std=c++17 -fsyntax-only -I"$prefix/include" -x c++ - 2>>"$work/headers.log" ||
        fail "$(basename "$header") does not compile on its own (see $work/headers.log)"
done
"$cxx" -std=c++17 -fsyntax-only -I"$prefix/include" "$src/tests/install/own_names.cpp" 2>>"$work/headers.log" ||
    fail "the installed headers declare names a host may use (see $work/headers.log)"
# A shared library exports none of them either: a host's own would be bound
# to the library's, or the library's calls to the host's.
if command -v nm >/dev/null 2>&1; then
    for lib in "$prefix"/lib*/libtarquell.so "$prefix"/lib/*/libtarquell.so; do
        [ -f "$lib" ] || continue
        leaked=$(nm -DC --defined-only "$lib" | sed 's/^[^ ]* [^ ]* //; s/(.*//' |
            grep -xE 'CoInitialize|CoUninitialize|MultiByteToWideChar|WideCharToMultiByte|_fcvt|lstrlenA|GetFileAttributesA|GetUserDefaultLCID|SetRectEmpty|TQ_wstat64i32' |
            tr '\n' ' ') || true
        [ -z "$leaked" ] || fail "$(basename "$lib") exports $leaked"
    done
fi

# 3. The installed command-line host finds its library.
if [ -x "$prefix/bin/tarquell" ]; then
    "$prefix/bin/tarquell" cat "$src/examples/sample.xls" >"$work/cli.out" || fail "installed tarquell failed"
    grep -q '^Café crème,2024-03-01,' "$work/cli.out" || fail "installed tarquell printed something else"
fi
# 4. pkg-config (CI has it; a machine without it tests the CMake route only).
pc=$(find "$prefix" -name tarquell.pc | head -n 1)
[ -n "$pc" ] || fail "no tarquell.pc installed"
if ! command -v pkg-config >/dev/null 2>&1; then
    echo "install test: pkg-config not found, only the CMake package was tested"
    exit 0
fi
PKG_CONFIG_PATH=$(dirname "$pc")
export PKG_CONFIG_PATH
libdir=$(pkg-config --variable=libdir tarquell)
# shellcheck disable=SC2046,SC2086
"$cxx" $flags $(pkg-config --cflags tarquell) "$src/examples/minimal_host.cpp" -o "$work/minimal_host_pc" \
    $(pkg-config --libs tarquell) -Wl,-rpath,"$libdir" || fail "building with pkg-config failed"
"$work/minimal_host_pc" "$src/examples/sample.xls" >"$work/pc.out" || fail "minimal_host (pkg-config) failed"
check_output "$work/pc.out" "minimal_host (pkg-config)"
cmp -s "$work/cmake.out" "$work/pc.out" || fail "the two builds print different cells"

echo "install test: find_package, pkg-config and the installed tarquell all work"
