#!/usr/bin/env bash
# The set-up script's package check must report a package that is not
# installed and one that does not exist, even when they are named beside
# installed ones (dpkg-query fails as a whole for an unknown name).
set -euo pipefail
setup=${1:?usage: setup_check_test.sh SETUP_SCRIPT}
output=$(bash "$setup" --check dpkg varnelle-no-such-package hello)
expected=$'varnelle-no-such-package\nhello'
if dpkg-query -W -f='${db:Status-Abbrev}' hello 2>/dev/null | grep -q '^ii'; then
  expected=varnelle-no-such-package # this machine happens to have hello
fi
if [ "$output" != "$expected" ]; then
  printf 'expected:\n%s\ngot:\n%s\n' "$expected" "$output" >&2
  exit 1
fi
echo "setup check reports: $(echo $output)"
