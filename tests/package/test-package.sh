#!/usr/bin/env bash
# Makes the Debian package from a release build and tries it as a user would:
# checks its contents, its dependencies, its hardening and lintian, packs the
# same commit again in another folder and requires the same bytes, installs
# it on this machine with apt-get, runs the installed viewer from PATH under
# Xvfb for one entry and reads its manual page with man, then removes it and
# whatever it brought in, and checks the installed packages are as they were.
#   bash tests/package/test-package.sh [BUILD]      (default: build/release)
set -euo pipefail
cd "$(dirname "$0")/../.."
build=$(realpath "${1:-build/release}")
program=/usr/bin/perlin

sudo=()
if [ "$(id -u)" -ne 0 ]; then
  sudo=(sudo)
fi

fail() {
  echo "package test: $*" >&2
  exit 1
}

# Two runs at once would install over each other's package. The lock is
# opened for reading only: whoever made it first, every user can read it and
# flock it, and opening with O_CREAT a file another user owns in /tmp is
# refused where the kernel protects sticky directories.
lock=/tmp/perlin-package-test.lock
[ -e "$lock" ] || (umask 022 && : >>"$lock")
exec 9<"$lock"
flock -w 900 9 || fail "another package test held the lock for 15 minutes"

if dpkg-query -W -f='${db:Status-Abbrev}' perlin 2>/dev/null | grep -q '^ii'; then
  fail "perlin is already installed; remove it first, so that the test can leave the machine as it found it"
fi

cmake --build "$build" --target perlin man-page package-changelog installed-viewer-test
rm -rf "$build/package"
(cd "$build" && cpack -G DEB) >/dev/null
debs=("$build"/package/perlin_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "cpack made no single perlin_*.deb in $build/package"
deb=${debs[0]}
echo "== dpkg -I $(basename "$deb")"
dpkg-deb -I "$deb"

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version is not the project's $version"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
unpacked=$scratch/unpacked
dpkg-deb -x "$deb" "$unpacked"
for file in "$program" /usr/share/man/man1/perlin.1.gz /usr/share/doc/perlin/copyright /usr/share/doc/perlin/changelog.gz; do
  [ -f "$unpacked$file" ] || fail "the package lacks $file"
done
changelog_version=$(zcat "$unpacked/usr/share/doc/perlin/changelog.gz" | dpkg-parsechangelog -l - -S Version)
[ "$changelog_version" = "$version" ] || fail "the changelog's newest entry is $changelog_version, not $version"

# Every library the program links must come in through Depends: the package
# that ships it (SDL2, and any other run-time library) has to be listed.
mapfile -t depends < <(dpkg-deb -f "$deb" Depends | tr ',|' '\n\n' | awk '{ print $1 }')
owner_of() {
  local path candidate owner
  path=$(ldd "$unpacked$program" | awk -v lib="$1" '$1 == lib { print $3 }')
  [ -n "$path" ] || return 1
  # Merged /usr: dpkg may know the file under /lib, /usr/lib or its real name.
  for candidate in "$path" "$(realpath "$path")" "/usr$path" "${path#/usr}"; do
    if owner=$(dpkg-query -S "$candidate" 2>/dev/null); then
      echo "${owner%%:*}"
      return 0
    fi
  done
  return 1
}
mapfile -t needed < <(readelf -d "$unpacked$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
[ ${#needed[@]} -gt 0 ] || fail "readelf lists no library the program needs"
for library in "${needed[@]}"; do
  owner=$(owner_of "$library") || fail "no installed package ships $library"
  [[ " ${depends[*]} " == *" $owner "* ]] || fail "$library comes from $owner, which Depends lacks"
done
echo "== every needed library's package is in Depends: ${needed[*]}"

# Debian's defaults, all but the two it does not enable (stack clash
# protection, control-flow integrity), which hardening-check fails on.
echo "== hardening-check $program"
command -v hardening-check >/dev/null || fail "hardening-check is missing (Debian's devscripts has it)"
hardening=$(hardening-check "$unpacked$program") || true
echo "$hardening"
for feature in "Position Independent Executable" "Stack protected" "Fortify Source functions" \
  "Read-only relocations" "Immediate binding"; do
  grep -q "^ $feature: yes" <<<"$hardening" || fail "hardening-check does not say yes to: $feature"
done
weak=$(grep -v -e '^ Stack clash protection:' -e '^ Control flow integrity:' <<<"$hardening" | grep ': no' || true)
[ -z "$weak" ] || fail "hardening-check says no: $weak"
! readelf -S "$unpacked$program" | grep -q '\.comment' || fail "$program keeps its .comment section"

echo "== lintian -I --pedantic"
lintian -I --pedantic --fail-on error,warning "$deb" || fail "lintian found errors or warnings"

# The same commit, configured alike, built in another folder, later and under
# another umask, and packed by a plain cpack must give the same bytes.
echo "== the package made again in another folder"
cache_value() {
  sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"
}
again=$scratch/again
settings=()
for name in CMAKE_BUILD_TYPE CMAKE_CXX_COMPILER CMAKE_CXX_FLAGS PERLIN_DEBIAN_HARDENING PERLIN_USE_HIGHWAY \
  PERLIN_PACKAGE_MAINTAINER; do
  settings+=("-D$name=$(cache_value "$name")")
done
other_umask=0002
[ "$(umask)" != 0002 ] || other_umask=0022
(
  umask "$other_umask"
  cmake -S . -B "$again" "${settings[@]}" -DPERLIN_BUILD_TESTS=OFF -DPERLIN_BUILD_BENCH=OFF >/dev/null
  cmake --build "$again" --parallel 4 --target perlin man-page package-changelog >/dev/null
  cd "$again" && cpack >/dev/null
)
sha256sum "$deb" "$again/package/$(basename "$deb")"
cmp "$deb" "$again/package/$(basename "$deb")" || fail "the package made again differs"

# What apt-get would do: install the package and any library it still lacks,
# nothing else. Those are exactly what goes again at the end.
plan=$(apt-get install -s --no-install-recommends "$deb" 2>&1) || fail "apt-get cannot install the package:
$plan"
if grep -Eq '^(Remv|Inst [^ ]+ \[)' <<<"$plan"; then
  fail "installing would upgrade or remove packages already here:
$(grep -E '^(Remv|Inst)' <<<"$plan")"
fi
mapfile -t brought < <(sed -n 's/^Inst \([^ ]*\) .*/\1/p' <<<"$plan")
[[ " ${brought[*]} " == *" perlin "* ]] || fail "apt-get would not install perlin:
$plan"
installed_packages() {
  dpkg-query -W -f='${db:Status-Abbrev} ${binary:Package} ${Version}\n' | awk '$1 == "ii" { print $2, $3 }' | sort
}
before=$(installed_packages)
remove_again() {
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq "${brought[@]}" >/dev/null
}
trap 'remove_again; rm -rf "$scratch"' EXIT

echo "== apt-get install $(basename "$deb"), bringing in: ${brought[*]}"
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$deb" >/dev/null
[ "$(command -v perlin)" = "$program" ] || fail "perlin on PATH is '$(command -v perlin)', not $program"

echo "== the installed viewer under Xvfb"
"$build/tests/package/installed-viewer-test"

echo "== man perlin"
[ "$(man -w perlin)" = /usr/share/man/man1/perlin.1.gz ] || fail "man finds '$(man -w perlin)'"
# Any width but 80 has man format the page afresh: at 80 it would read and save
# cat pages, which carry an earlier run's rendering, in another locale's letters.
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

remove_again
trap 'rm -rf "$scratch"' EXIT
after=$(installed_packages)
[ "$after" = "$before" ] || fail "the installed packages differ from before the test:
$(diff <(echo "$before") <(echo "$after"))"
[ ! -e "$program" ] || fail "$program is still there after the removal"
echo "== removed again; installed packages as before"
