#!/usr/bin/env bash
# Makes the Debian packages from a release build (perlin, libperlin-noise1,
# libperlin-noise-dev, and perlin-render and python3-perlin-noise where the
# build has them) and tries them as a user would: checks their contents,
# their dependencies, their hardening and lintian, packs the same commit again
# in another folder and requires the same bytes, checks that cpack refuses to
# pack without hardening flags or dpkg-shlibdeps, installs them all on this
# machine with apt-get, runs the installed viewer from PATH under Xvfb for one
# entry, reads its manual page with man (also the copy man saves in the C
# locale, read in a UTF-8 one), builds a user's program against the installed
# library, renders a picture and imports the Python module, then removes them
# and whatever they brought in, and checks the installed packages are as they
# were and man's saved pages gone.
#   bash tests/package/test-package.sh [BUILD]      (default: build/release)
set -euo pipefail
cd "$(dirname "$0")/../.."
build=$(realpath "${1:-build/release}")
program=/usr/bin/perlin
library=libperlin-noise1
development=libperlin-noise-dev
render=perlin-render
python_module=python3-perlin-noise
packages=(perlin "$library" "$development")

sudo=()
if [ "$(id -u)" -ne 0 ]; then
  sudo=(sudo)
fi

fail() {
  echo "package test: $*" >&2
  exit 1
}
cache_value() {
  sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"
}

# Two runs at once would install over each other's packages. The lock is
# opened for reading only: whoever made it first, every user can read it and
# flock it, and opening with O_CREAT a file another user owns in /tmp is
# refused where the kernel protects sticky directories.
lock=/tmp/perlin-package-test.lock
[ -e "$lock" ] || (umask 022 && : >>"$lock")
exec 9<"$lock"
flock -w 900 9 || fail "another package test held the lock for 15 minutes"

for package in "${packages[@]}"; do
  if dpkg-query -W -f='${db:Status-Abbrev}' "$package" 2>/dev/null | grep -q '^ii'; then
    fail "$package is already installed; remove it first, so that the test can leave the machine as it found it"
  fi
done
[ "$(cache_value BUILD_SHARED_LIBS)" = ON ] || fail "$build does not build the shared library (BUILD_SHARED_LIBS=ON)"

# The render tool and the Python module are packed where the build makes them.
targets=(perlin man-page package-changelog package-shlibs)
if [ "$(cache_value PERLIN_BUILD_RENDER)" = ON ]; then
  packages+=("$render")
  targets+=(perlin-render render-man-page)
fi
module=$(find "$build/python" -maxdepth 1 -name 'perlin_noise*.so' -printf '%f\n' -quit 2>/dev/null || true)
if [ -n "$module" ]; then
  packages+=("$python_module")
  targets+=(perlin_noise)
fi
cmake --build "$build" --target "${targets[@]}" installed-viewer-test
rm -rf "$build/package"
(cd "$build" && cpack -G DEB) >/dev/null
version=$(cache_value CMAKE_PROJECT_VERSION)
maintainer=$(cache_value PERLIN_PACKAGE_MAINTAINER)
architecture=$(dpkg --print-architecture)
declare -A deb
for package in "${packages[@]}"; do
  deb[$package]=$build/package/${package}_${version}_$architecture.deb
  [ -f "${deb[$package]}" ] || fail "cpack made no $(basename "${deb[$package]}")"
done
made=("$build"/package/*.deb)
[ ${#made[@]} -eq ${#packages[@]} ] || fail "cpack made other packages too: ${made[*]}"

# What each package must hold and what it may hold, beside its own copyright
# file and changelog: nothing of one package in another, the library under
# Debian's multiarch folder.
libdir=/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)
cmake_dir=$libdir/cmake/PerlinNoise
python_dir=/usr/lib/python3/dist-packages
declare -A section=([perlin]=graphics [$library]=libs [$development]=libdevel [$render]=graphics [$python_module]=python)
declare -A required=(
  [perlin]="$program /usr/share/man/man1/perlin.1.gz"
  [$library]="$libdir/libperlin-noise.so.1 $libdir/libperlin-noise.so.$version"
  [$development]="/usr/include/perlin/noise_generator.h /usr/include/perlin/grid_sampler.h
    /usr/include/perlin/export.h $libdir/libperlin-noise.so $cmake_dir/PerlinNoiseConfig.cmake
    $cmake_dir/PerlinNoiseConfigVersion.cmake $cmake_dir/PerlinNoiseTargets.cmake $libdir/pkgconfig/perlin-noise.pc"
  [$render]="/usr/bin/perlin-render /usr/share/man/man1/perlin-render.1.gz"
  [$python_module]="$python_dir/$module"
)
declare -A allowed=(
  [perlin]="$program /usr/share/man/man1/perlin.1.gz"
  [$library]="$libdir/libperlin-noise.so.1 $libdir/libperlin-noise.so.1.*"
  [$development]="/usr/include/perlin/*.h $libdir/libperlin-noise.so $cmake_dir/*.cmake $libdir/pkgconfig/perlin-noise.pc"
  [$render]="/usr/bin/perlin-render /usr/share/man/man1/perlin-render.1.gz"
  [$python_module]="$python_dir/$module"
)

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# All three unpacked into one root, as they are installed together.
root=$scratch/root
declare -A files
for package in "${packages[@]}"; do
  echo "== dpkg -I $(basename "${deb[$package]}")"
  dpkg-deb -I "${deb[$package]}"
  for field in Package:"$package" Version:"$version" Section:"${section[$package]}" Source:perlin; do
    got=$(dpkg-deb -f "${deb[$package]}" "${field%%:*}")
    [ "$got" = "${field#*:}" ] || fail "$package: ${field%%:*} is '$got', not '${field#*:}'"
  done
  dpkg-deb -x "${deb[$package]}" "$scratch/$package"
  dpkg-deb -x "${deb[$package]}" "$root"
  files[$package]=$(find "$scratch/$package" ! -type d -printf '/%P\n' | sort)
  doc=/usr/share/doc/$package
  for file in ${required[$package]} $doc/copyright $doc/changelog.gz; do
    [ -e "$scratch/$package$file" ] || [ -L "$scratch/$package$file" ] || fail "$package lacks $file"
  done
  while read -r file; do
    matched=no
    for pattern in ${allowed[$package]} $doc/copyright $doc/changelog.gz; do
      # shellcheck disable=SC2053
      [[ $file == $pattern ]] && matched=yes
    done
    [ $matched = yes ] || fail "$package ships $file, which is not its own"
  done <<<"${files[$package]}"
  # The builder's maintainer setting, wherever the packages name an address.
  [ "$(dpkg-deb -f "${deb[$package]}" Maintainer)" = "$maintainer" ] ||
    fail "$package: Maintainer is '$(dpkg-deb -f "${deb[$package]}" Maintainer)', not '$maintainer'"
  grep -qxF "Upstream-Contact: $maintainer" "$scratch/$package$doc/copyright" ||
    fail "$package: the copyright file's Upstream-Contact is not '$maintainer'"
  changelog_maintainer=$(zcat "$scratch/$package$doc/changelog.gz" | dpkg-parsechangelog -l - -S Maintainer)
  [ "$changelog_maintainer" = "$maintainer" ] || fail "$package: the changelog is signed by '$changelog_maintainer'"
  changelog_version=$(zcat "$scratch/$package$doc/changelog.gz" | dpkg-parsechangelog -l - -S Version)
  [ "$changelog_version" = "$version" ] || fail "$package: the changelog's newest entry is $changelog_version, not $version"
done
# The development link and the SONAME link end at the library itself.
for link in "$libdir/libperlin-noise.so" "$libdir/libperlin-noise.so.1"; do
  [ "$(realpath "$root$link")" = "$root$libdir/libperlin-noise.so.$version" ] || fail "$link does not lead to the library"
done

# The shlibs file names the SONAME of the library it ships and the package,
# and at least the version, that a program linked against it needs.
soname=$(readelf -d "$root$libdir/libperlin-noise.so.$version" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[ "$soname" = libperlin-noise.so.1 ] || fail "the library's SONAME is '$soname'"
shlibs=$(dpkg-deb -I "${deb[$library]}" shlibs) || fail "$library has no shlibs file"
[ "$shlibs" = "libperlin-noise 1 $library (>= $version)" ] || fail "$library's shlibs file says: $shlibs"

# Every library a binary links must come in through its package's Depends:
# the package that ships it (SDL2, the noise library, any other run-time
# library) has to be listed. Our own library is found in the unpacked root.
owner_of() {
  local binary=$1 needed=$2 path candidate owner package
  # ldd names the loader, which a binary using thread-local storage needs,
  # by its path alone.
  path=$(LD_LIBRARY_PATH=$root$libdir ldd "$root$binary" |
    awk -v lib="$needed" '$1 == lib { print $3 } $1 ~ ("/" lib "$") { print $1 }')
  [ -n "$path" ] || return 1
  if [[ $path == "$root"/* ]]; then
    for package in "${packages[@]}"; do
      if grep -qxF "${path#"$root"}" <<<"${files[$package]}"; then
        echo "$package"
        return 0
      fi
    done
    return 1
  fi
  # Merged /usr: dpkg may know the file under /lib, /usr/lib or its real name.
  for candidate in "$path" "$(realpath "$path")" "/usr$path" "${path#/usr}"; do
    if owner=$(dpkg-query -S "$candidate" 2>/dev/null); then
      echo "${owner%%:*}"
      return 0
    fi
  done
  return 1
}
declare -A binary=([perlin]=$program [$library]=$libdir/libperlin-noise.so.$version [$render]=/usr/bin/perlin-render
  [$python_module]=$python_dir/$module)
with_binaries=()
for package in "${packages[@]}"; do
  [ -n "${binary[$package]:-}" ] && with_binaries+=("$package")
done
for package in "${with_binaries[@]}"; do
  file=${binary[$package]}
  mapfile -t depends < <(dpkg-deb -f "${deb[$package]}" Depends | tr ',|' '\n\n' | awk '{ print $1 }')
  mapfile -t needed < <(readelf -d "$root$file" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
  [ ${#needed[@]} -gt 0 ] || fail "readelf lists no library that $file needs"
  for lib in "${needed[@]}"; do
    owner=$(owner_of "$file" "$lib") || fail "no package ships $lib, which $file needs"
    [[ " ${depends[*]} " == *" $owner "* ]] || fail "$package: $lib comes from $owner, which Depends lacks"
  done
  echo "== every library $file needs has its package in $package's Depends: ${needed[*]}"
done
# The viewer needs the library of this version or later, as shlibs says; the
# development files fit this very build of it.
grep -Eq "(^|, )$library \(>= $version\)(,|$)" <<<"$(dpkg-deb -f "${deb[perlin]}" Depends)" ||
  fail "perlin does not depend on $library (>= $version)"
[ "$(dpkg-deb -f "${deb[$development]}" Depends)" = "$library (= $version)" ] ||
  fail "$development does not depend on $library (= $version) alone"

# Debian's defaults, all but the two it does not enable (stack clash
# protection, control-flow integrity), which hardening-check fails on. A
# shared library is not an executable, so position independence is not
# asked of it; and when every memcpy, memmove and memset it calls takes a
# size known only at run time, fortification has nothing to check there.
for package in "${with_binaries[@]}"; do
  file=${binary[$package]}
  echo "== hardening-check $file"
  command -v hardening-check >/dev/null || fail "hardening-check is missing (Debian's devscripts has it)"
  hardening=$(hardening-check "$root$file") || true
  echo "$hardening"
  features=("Stack protected" "Read-only relocations" "Immediate binding")
  excused=(-e '^ Stack clash protection:' -e '^ Control flow integrity:')
  if [ "$package" = perlin ] || [ "$package" = "$render" ]; then
    features+=("Position Independent Executable" "Fortify Source functions")
  else
    excused+=(-e '^ Position Independent Executable: no, regular shared library (ignored)$'
      -e '^ Fortify Source functions: no, only unprotected functions found!$')
  fi
  for feature in "${features[@]}"; do
    grep -q "^ $feature: yes" <<<"$hardening" || fail "hardening-check does not say yes to: $feature"
  done
  weak=$(grep -v "${excused[@]}" <<<"$hardening" | grep ': no' || true)
  [ -z "$weak" ] || fail "hardening-check says no: $weak"
  sections=$(readelf -S "$root$file")
  ! grep -q '\.comment' <<<"$sections" || fail "$file keeps its .comment section"
done

echo "== lintian -I --pedantic"
lintian -I --pedantic --fail-on error,warning "${deb[@]}" || fail "lintian found errors or warnings"

# The same commit, configured alike, built in another folder, later and under
# another umask, and packed by a plain cpack must give the same bytes.
echo "== the packages made again in another folder"
again=$scratch/again
settings=()
# The prefix path, where set, finds the same Highway (the release preset's
# static one).
for name in CMAKE_BUILD_TYPE CMAKE_CXX_COMPILER CMAKE_CXX_FLAGS CMAKE_INSTALL_LIBDIR BUILD_SHARED_LIBS \
  PERLIN_DEBIAN_HARDENING PERLIN_USE_HIGHWAY PERLIN_PACKAGE_MAINTAINER CMAKE_PREFIX_PATH; do
  # With its type: a PATH given without one is made absolute from here.
  if setting=$(grep -m 1 "^$name:" "$build/CMakeCache.txt"); then
    settings+=("-D$setting")
  fi
done
other_umask=0002
[ "$(umask)" != 0002 ] || other_umask=0022
(
  umask "$other_umask"
  cmake -S . -B "$again" "${settings[@]}" -DPERLIN_BUILD_TESTS=OFF -DPERLIN_BUILD_BENCH=OFF >/dev/null
  cmake --build "$again" --parallel 4 --target "${targets[@]}" >/dev/null
  cd "$again" && cpack >/dev/null
)
for package in "${packages[@]}"; do
  name=$(basename "${deb[$package]}")
  sha256sum "${deb[$package]}" "$again/package/$name"
  cmp "${deb[$package]}" "$again/package/$name" || fail "$name made again differs"
done

# A package without hardening or without Depends is refused, not made.
echo "== cpack refuses a build without hardening flags, and a machine without dpkg-shlibdeps"
refused=$scratch/refused
cmake -S . -B "$refused" "${settings[@]}" -DPERLIN_DEBIAN_HARDENING=OFF -DPERLIN_BUILD_TESTS=OFF \
  -DPERLIN_BUILD_BENCH=OFF >/dev/null
expect_refusal() {
  local output=$1 reason=$2
  grep -q "$reason" <<<"$output" || fail "cpack did not say '$reason':
$output"
  [ ! -e "$refused/package" ] || fail "cpack made packages although it refused"
  echo "refused: $reason"
}
if output=$(cd "$refused" && cpack 2>&1); then
  fail "cpack packed a build without hardening flags"
fi
expect_refusal "$output" "This build has no Debian hardening flags"
# dpkg-shlibdeps hidden by an overlay of /usr/bin in a mount namespace of the
# command's own, so that nothing else on the machine misses it. That check
# comes first, so the unhardened build meets it too.
hidden=99
set +e
# shellcheck disable=SC2016 # the inner shell expands its own arguments
output=$("${sudo[@]}" unshare --mount sh -c '
  mount -t tmpfs tmpfs /mnt && mkdir /mnt/upper /mnt/work &&
    mount -t overlay overlay -o lowerdir=/usr/bin,upperdir=/mnt/upper,workdir=/mnt/work /usr/bin &&
    rm /usr/bin/dpkg-shlibdeps || exit "$2"
  cd "$1" && exec cpack' sh "$refused" "$hidden" 2>&1)
status=$?
set -e
if [ $status -eq $hidden ]; then
  echo "skipped: dpkg-shlibdeps cannot be hidden here (no mount namespace or overlay): $output"
else
  [ $status -ne 0 ] || fail "cpack packed without dpkg-shlibdeps"
  expect_refusal "$output" "No dpkg-shlibdeps: the packages would have no Depends"
fi

# What apt-get would do: install the packages and any library they still
# lack, nothing else. Those are exactly what goes again at the end.
plan=$(apt-get install -s --no-install-recommends "${deb[@]}" 2>&1) || fail "apt-get cannot install the packages:
$plan"
if grep -Eq '^(Remv|Inst [^ ]+ \[)' <<<"$plan"; then
  fail "installing would upgrade or remove packages already here:
$(grep -E '^(Remv|Inst)' <<<"$plan")"
fi
mapfile -t brought < <(sed -n 's/^Inst \([^ ]*\) .*/\1/p' <<<"$plan")
for package in "${packages[@]}"; do
  [[ " ${brought[*]} " == *" $package "* ]] || fail "apt-get would not install $package:
$plan"
done
installed_packages() {
  dpkg-query -W -f='${db:Status-Abbrev} ${binary:Package} ${Version}\n' | awk '$1 == "ii" { print $2, $3 }' | sort
}
before=$(installed_packages)
remove_again() {
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq "${brought[@]}" >/dev/null
}
trap 'remove_again; rm -rf "$scratch"' EXIT

echo "== apt-get install ${packages[*]}, bringing in: ${brought[*]}"
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${deb[@]}" >/dev/null
[ "$(command -v perlin)" = "$program" ] || fail "perlin on PATH is '$(command -v perlin)', not $program"
# libc's trigger brought the loader's cache up to date (merged /usr: it may
# name /lib).
# The cache read whole first: grep -q would stop at the match, and under
# pipefail ldconfig's next write would then fail the pipe.
loader_cache=$(/sbin/ldconfig -p)
grep -Eq "libperlin-noise\.so\.1 .*=> (/usr)?${libdir#/usr}/libperlin-noise\.so\.1$" <<<"$loader_cache" ||
  fail "the loader's cache does not list $libdir/libperlin-noise.so.1"

echo "== the installed viewer under Xvfb"
"$build/tests/package/installed-viewer-test"

echo "== man perlin"
[ "$(man -w perlin)" = /usr/share/man/man1/perlin.1.gz ] || fail "man finds '$(man -w perlin)'"
# Any width but 80 has man format the page afresh, as its warnings need.
man_width=100
page=$scratch/man-perlin.txt
warnings=$(LC_ALL=C.UTF-8 MANWIDTH=$man_width man --warnings -P cat perlin 2>&1 >"$page") || fail "man perlin failed: $warnings"
[ -z "$warnings" ] || fail "man perlin warned: $warnings"
grep -q '^NAME' "$page" && grep -q 'perlin - view slices' "$page" || fail "man perlin shows no NAME line"
head -n 12 "$page"
# A minimal system's locale: the page in ASCII, its messages transliterated.
echo "== LC_ALL=C man perlin: EXIT STATUS"
page=$scratch/man-perlin-c.txt
warnings=$(LC_ALL=C MANWIDTH=$man_width man --warnings -P cat perlin 2>&1 >"$page") || fail "man perlin failed: $warnings"
[ -z "$warnings" ] || fail "man perlin warned in the C locale: $warnings"
! LC_ALL=C grep -q '[^[:print:][:space:]]' "$page" || fail "man perlin in the C locale shows more than ASCII"
sed -n '/^EXIT STATUS/,/^ENVIRONMENT/p' "$page" | head -n -1
# At 80 columns man saves the page it formats under /var/cache/man and shows
# that copy in every locale; read first in the C locale, it must still be the
# page a UTF-8 locale formats.
echo "== the page man saved in the C locale, read in a UTF-8 locale"
saved_page=/var/cache/man/cat1/perlin.1.gz
"${sudo[@]}" rm -f "$saved_page"
LC_ALL=C MANWIDTH=80 man -P cat perlin >/dev/null || fail "man perlin failed at 80 columns"
if [ -e "$saved_page" ]; then
  LC_ALL=C.UTF-8 MANWIDTH=80 man -P cat perlin >"$scratch/man-saved.txt" || fail "man perlin failed on its saved page"
  LC_ALL=C.UTF-8 MANWIDTH=80 man -P cat -l /usr/share/man/man1/perlin.1.gz >"$scratch/man-utf8.txt" ||
    fail "man -l perlin.1.gz failed"
  cmp -s "$scratch/man-saved.txt" "$scratch/man-utf8.txt" || fail "the page man saved in the C locale is not the UTF-8 locale's:
$(diff "$scratch/man-saved.txt" "$scratch/man-utf8.txt" | head -n 20)"
  echo "the same $(wc -l <"$scratch/man-saved.txt") lines"
else
  echo "skipped: man saves no formatted pages here"
fi

echo "== a user's program built against $development"
bash tests/consumer/test-consumer.sh "$build" "$(cache_value CMAKE_CXX_COMPILER)" /usr || fail "the user's program failed"

if [[ " ${packages[*]} " == *" $render "* ]]; then
  echo "== the installed perlin-render: the viewer's picture of 10 10 1"
  [ "$(command -v perlin-render)" = /usr/bin/perlin-render ] || fail "perlin-render on PATH is '$(command -v perlin-render)'"
  [ "$(man -w perlin-render)" = /usr/share/man/man1/perlin-render.1.gz ] || fail "man finds '$(man -w perlin-render)'"
  # Read at 80 columns, so that a saved copy is there for the removal to take.
  MANWIDTH=80 man -P cat perlin-render >/dev/null || fail "man perlin-render failed"
  perlin-render 10 10 1 -o "$scratch/installed.pgm" || fail "the installed perlin-render failed"
  "$build/render/perlin-render" 10 10 1 -o "$scratch/built.pgm"
  cmp "$scratch/installed.pgm" "$scratch/built.pgm" || fail "the installed perlin-render draws another picture"
fi
if [[ " ${packages[*]} " == *" $python_module "* ]]; then
  echo "== the installed Python module, imported by Debian's python3"
  (cd "$scratch" && /usr/bin/python3 -c '
import perlin_noise
assert perlin_noise.__file__.startswith("/usr/lib/python3/dist-packages/"), perlin_noise.__file__
assert perlin_noise.NoiseGenerator(0).sample(0.5, 1.5, 1) == 0.25
print(perlin_noise.__file__)') || fail "the installed module cannot be imported or samples wrongly"
fi

remove_again
trap 'rm -rf "$scratch"' EXIT
after=$(installed_packages)
[ "$after" = "$before" ] || fail "the installed packages differ from before the test:
$(diff <(echo "$before") <(echo "$after"))"
for package in "${packages[@]}"; do
  while read -r file; do
    if [ -e "$file" ] || [ -L "$file" ]; then
      fail "$file of $package is still there after the removal"
    fi
  done <<<"${files[$package]}"
done
loader_cache=$(/sbin/ldconfig -p)
! grep -q libperlin-noise <<<"$loader_cache" || fail "the loader's cache still lists libperlin-noise after the removal"
left=$(find /var/cache/man -name 'perlin*' 2>/dev/null)
[ -z "$left" ] || fail "man's saved pages are still there after the removal: $left"
echo "== removed again; installed packages as before"
