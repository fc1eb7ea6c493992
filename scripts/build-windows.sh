#!/usr/bin/env bash
# Cross-compiles Yorsabat for 64-bit Windows into build-windows/ with Debian's
# mingw-w64 and the Qt of the toolchain archive (qt6.4.2-mingw64.tar.xz, from
# YORSABAT_MINGW_TOOLCHAIN or ../shared/toolchains/ beside the clone), and
# packs dist/Yorsabat-windows-x64.zip: the program, Qt's and the compiler's
# DLLs, the platform plugin and BENIOKU.txt. The test programs that run under
# Wine (scripts/test-windows.sh) are built too unless
# YORSABAT_WINDOWS_TESTS=OFF. YORSABAT_WARNINGS_AS_ERRORS=ON makes every
# compiler warning an error.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/windows-common.sh"

install_packages g++-mingw-w64-x86-64-posix mingw-w64-tools ninja-build cmake pkg-config \
  qt6-base-dev qt6-base-dev-tools ccache

# The toolchain: an archive, a folder holding it, or an unpacked mingw64/.
toolchain_archive_name=qt6.4.2-mingw64.tar.xz
# Beside the clone, or beside the folder of worktrees that holds it.
source="${YORSABAT_MINGW_TOOLCHAIN:-$root/../shared/toolchains}"
if [[ -z "${YORSABAT_MINGW_TOOLCHAIN:-}" && ! -d "$source" && -d "$root/../../shared/toolchains" ]]; then
  source="$root/../../shared/toolchains"
fi
archive=""
if [[ -f "$source" ]]; then
  archive="$source"
elif [[ -f "$source/$toolchain_archive_name" ]]; then
  archive="$source/$toolchain_archive_name"
elif [[ -f "$source/mingw64.cmake" || -f "$source/mingw64/mingw64.cmake" ]]; then
  [[ -f "$source/mingw64.cmake" ]] && source="$source/.."
  mkdir -p "$windows_dir"
  rm -rf "$toolchain_dir"
  cp -a "$source/mingw64" "$toolchain_dir"
else
  cat >&2 <<EOF
build-windows: the Windows toolchain was not found.
  Looked for: ${YORSABAT_MINGW_TOOLCHAIN:+YORSABAT_MINGW_TOOLCHAIN=$YORSABAT_MINGW_TOOLCHAIN, }$root/../shared/toolchains/$toolchain_archive_name
  Set YORSABAT_MINGW_TOOLCHAIN to the archive $toolchain_archive_name (or the
  folder holding it, or its unpacked mingw64/ folder). It holds Qt 6.4.2,
  libxlsxwriter and zlib built for Windows; build-qt-mingw.sh beside it makes it.
EOF
  exit 1
fi
if [[ -n "$archive" ]]; then
  stamp="$windows_dir/.toolchain"
  identity="$(stat -c '%s %Y' "$archive") $archive"
  if [[ ! -f "$toolchain_dir/mingw64.cmake" || "$(cat "$stamp" 2>/dev/null)" != "$identity" ]]; then
    echo "build-windows: unpacking $archive"
    mkdir -p "$windows_dir"
    rm -rf "$toolchain_dir"
    tar -xJf "$archive" -C "$windows_dir"
    echo "$identity" >"$stamp"
  fi
fi

options=(-DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE="$toolchain_dir/mingw64.cmake")
if command -v ccache >/dev/null; then
  options+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
if [[ -n "${YORSABAT_WARNINGS_AS_ERRORS:-}" ]]; then
  options+=(-DCMAKE_COMPILE_WARNING_AS_ERROR="$YORSABAT_WARNINGS_AS_ERRORS")
fi
cmake -S "$root" -B "$build_dir" -G Ninja "${options[@]}"

targets=(yorsabat)
if cmake --build "$build_dir" --target help | grep -q '^yorsabat-run:'; then
  targets+=(yorsabat-run)
fi
if [[ "${YORSABAT_WINDOWS_TESTS:-ON}" != OFF ]]; then
  targets+=("${windows_plain_tests[@]}" "${windows_server_tests[@]}")
fi
target_options=()
for target in "${targets[@]}"; do
  target_options+=(--target "$target")
done
cmake --build "$build_dir" "${target_options[@]}"

# The package: what a Windows machine needs beside its SQL Server ODBC driver.
package="$build_dir/package/Yorsabat"
rm -rf "$build_dir/package"
mkdir -p "$package/platforms" "$package/styles"
cp "$build_dir/shell/yorsabat.exe" "$package/"
[[ -f "$build_dir/shell/yorsabat-run.exe" ]] && cp "$build_dir/shell/yorsabat-run.exe" "$package/"
find "$build_dir" -name yorsabat-run.exe -not -path "$package/*" -exec cp {} "$package/" \;
for dll in Qt6Core Qt6Gui Qt6Widgets libstdc++-6 libgcc_s_seh-1 libwinpthread-1; do
  cp "$toolchain_dir/bin/$dll.dll" "$package/"
done
cp "$toolchain_dir/plugins/platforms/qwindows.dll" "$package/platforms/"
if [[ -f "$toolchain_dir/plugins/styles/qwindowsvistastyle.dll" ]]; then
  cp "$toolchain_dir/plugins/styles/qwindowsvistastyle.dll" "$package/styles/"
fi
# For Windows' own editor: CR LF line ends and a byte-order mark before the UTF-8.
{ printf '\xEF\xBB\xBF'; sed 's/$/\r/' "$root/shell/BENIOKU.txt"; } >"$package/BENIOKU.txt"

mkdir -p "$root/dist"
zip="$root/dist/Yorsabat-windows-x64.zip"
rm -f "$zip.part"
(cd "$build_dir/package" && cmake -E tar cf "$zip.part" --format=zip Yorsabat)
mv "$zip.part" "$zip"
echo "build-windows: $zip ($(du -h "$zip" | cut -f1))"
