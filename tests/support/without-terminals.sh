#!/usr/bin/env bash
# Runs the tests that open a pseudo-terminal as in a build root without
# terminal devices: /dev/pts hidden by an empty tmpfs, in a mount namespace of
# the command's own, so that nothing else on the machine misses it. They must
# be skipped, saying why, and not fail.
#   without-terminals.sh COMMAND [ARGUMENT...]
set -uo pipefail
reason="no pseudo-terminal can be opened here"
if ! unshare --mount sh -c 'mount -t tmpfs tmpfs /dev/pts' 2>/dev/null; then
  echo "skipped: /dev/pts cannot be hidden here (no mount namespace)"
  exit 77
fi
# shellcheck disable=SC2016 # the inner shell expands its own arguments
output=$(unshare --mount sh -c 'mount -t tmpfs tmpfs /dev/pts && exec "$@"' sh "$@" 2>&1)
status=$?
echo "$output"
if [ $status -ne 0 ]; then
  echo "FAILED: without /dev/pts the tests ended with status $status"
  exit 1
fi
if ! grep -q "$reason" <<<"$output"; then
  echo "FAILED: without /dev/pts no test was skipped saying '$reason'"
  exit 1
fi
