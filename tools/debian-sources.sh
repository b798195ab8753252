# shellcheck shell=bash
# Functions that fetch Debian's source packages through an apt configuration
# of their own under a scratch folder, with a deb-src entry for every Debian
# archive this machine's apt already uses, so that the machine's apt set-up is
# read, never changed. Sourced by the scripts that build a dependency from
# Debian's sources.

# The Debian archives among the machine's configured sources, one
# "URI SUITE COMPONENT" a line, as apt itself reports them.
debian_archives() {
  apt-cache policy | awk '
    $1 ~ /^[0-9]+$/ && $2 ~ /:\/\// && $3 ~ /\// { split($3, suite, "/"); entry = $2 " " suite[1] " " suite[2]; next }
    $1 == "release" && entry != "" && /o=Debian,/ { print entry }
    { entry = "" }' | sort -u
}

# use_scratch_apt DIR: apt-get and apt-cache read DIR/apt from now on.
use_scratch_apt() {
  local apt=$1/apt
  mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial" "$apt/sources.list.d"
  debian_archives | while read -r uri suite component; do
    echo "deb-src $uri $suite $component"
  done >"$apt/sources.list"
  if [ ! -s "$apt/sources.list" ]; then
    echo "$(basename "$0"): this machine's apt uses no Debian archive to take the sources from" >&2
    exit 1
  fi
  cat >"$apt/apt.conf" <<CONF
Dir::Etc::SourceList "$apt/sources.list";
Dir::Etc::SourceParts "$apt/sources.list.d";
Dir::State::Lists "$apt/lists";
Dir::Cache "$apt/cache";
APT::Sandbox::User "";
CONF
  export APT_CONFIG=$apt/apt.conf
  apt-get update -qq
}

# source_versions PACKAGE...: "name=version" a line, what the stamp of a
# finished build records.
source_versions() {
  local package
  for package in "$@"; do
    echo "$package=$(apt-cache showsrc "$package" | awk '$1 == "Version:" { print $2; exit }')"
  done
}

# fetch_sources DIR PACKAGE...: each package unpacked under DIR/sources.
fetch_sources() {
  local dir=$1
  shift
  rm -rf "$dir/sources"
  mkdir -p "$dir/sources"
  (cd "$dir/sources" && apt-get source -qq --download-only "$@" >/dev/null &&
    for dsc in *.dsc; do dpkg-source --no-check -x "$dsc" >/dev/null; done)
}

# source_dir DIR PACKAGE: where fetch_sources unpacked it.
source_dir() { find "$1/sources" -mindepth 1 -maxdepth 1 -type d -name "$2-*" | head -n 1; }
