#!/usr/bin/env bash
# Makes the Debian package from a release build and tries it as a user would:
# checks its contents, its dependencies and lintian, installs it on this
# machine with apt-get, runs the installed viewer from PATH under Xvfb for one
# entry and reads its manual page with man, then removes it and whatever it
# brought in, and checks the installed packages are as they were.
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

unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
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

echo "== lintian"
lintian --fail-on error "$deb" || fail "lintian found errors"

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
trap 'remove_again; rm -rf "$unpacked"' EXIT

echo "== apt-get install $(basename "$deb"), bringing in: ${brought[*]}"
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$deb" >/dev/null
[ "$(command -v perlin)" = "$program" ] || fail "perlin on PATH is '$(command -v perlin)', not $program"

echo "== the installed viewer under Xvfb"
"$build/tests/package/installed-viewer-test"

echo "== man perlin"
[ "$(man -w perlin)" = /usr/share/man/man1/perlin.1.gz ] || fail "man finds '$(man -w perlin)'"
page=$unpacked/man-perlin.txt
warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -P cat perlin 2>&1 >"$page") || fail "man perlin failed: $warnings"
[ -z "$warnings" ] || fail "man perlin warned: $warnings"
grep -q '^NAME' "$page" && grep -q 'perlin - view slices' "$page" || fail "man perlin shows no NAME line"
head -n 12 "$page"

remove_again
trap 'rm -rf "$unpacked"' EXIT
after=$(installed_packages)
[ "$after" = "$before" ] || fail "the installed packages differ from before the test:
$(diff <(echo "$before") <(echo "$after"))"
[ ! -e "$program" ] || fail "$program is still there after the removal"
echo "== removed again; installed packages as before"
