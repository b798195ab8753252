#!/usr/bin/env bash
# Installs the Python module and the noise library of a build into a scratch
# prefix, as `cmake --install --component` does for a package, and runs the
# module's tests against that copy with a plain interpreter: the module from
# the prefix's dist-packages, the library from the prefix's libdir.
#   test-installed.sh BUILD PYTHON LIBDIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$1
python=$2
libdir=$3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
prefix=$scratch/prefix
cmake --install "$build" --prefix "$prefix" --component library >/dev/null
cmake --install "$build" --prefix "$prefix" --component python >/dev/null
site=$prefix/lib/python3/dist-packages
module=$(find "$site" -maxdepth 1 -name 'perlin_noise.*.so' -print -quit)
[ -n "$module" ] || { echo "no perlin_noise module in $site" >&2; exit 1; }
# Installed as a package installs it: no search path into the build tree.
if readelf -d "$module" | grep -E '\((RPATH|RUNPATH)\)'; then
  echo "$module keeps a library search path" >&2
  exit 1
fi
export PYTHONPATH=$site:$here/../noise LD_LIBRARY_PATH=$prefix/$libdir PYTHONDONTWRITEBYTECODE=1
where=$("$python" -c "import perlin_noise; print(perlin_noise.__file__)")
[ "$where" = "$module" ] || { echo "imported $where, not $module" >&2; exit 1; }
echo "== $where"
"$python" -m unittest discover --start-directory "$here" --pattern "test_*.py"
