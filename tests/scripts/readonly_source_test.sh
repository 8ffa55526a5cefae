#!/usr/bin/env bash
# A write-protected image (mode 0444, owned by root) is scanned, recovered
# and imaged by a user who may not write it, with the same results as root
# gets; an image that user may not read is refused with a message that says
# so. Each run opens the source as that user (setpriv), so the kernel really
# checks the access.
set -euo pipefail
varnelle=${1:?usage: readonly_source_test.sh VARNELLE FIXTURE_DIR}
fixtures=${2:?usage: readonly_source_test.sh VARNELLE FIXTURE_DIR}
if [ "$(id -u)" != 0 ] || ! command -v setpriv >/dev/null || ! id nobody >/dev/null 2>&1; then
  echo "needs root, setpriv and the user nobody; skipped"
  exit 0
fi
if [ ! -f "$fixtures/fat16.img" ]; then
  echo "fixture fat16.img not built; skipped"
  exit 0
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
install -m 755 "$varnelle" "$work/varnelle"
install -m 444 "$fixtures/fat16.img" "$work/card.img"
install -m 400 "$fixtures/fat16.img" "$work/secret.img"
mkdir "$work/user"
chown nobody "$work/user"

as_user() {
  setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups \
    env VARNELLE_DATA_DIR="$work/user/data" HOME="$work/user" "$@"
}

# A system whose own files the user may not reach (a chroot kept private to
# root) cannot show what a user may do with an image.
if ! as_user true 2>/dev/null; then
  echo "the user nobody cannot run programs on this system; skipped"
  exit 0
fi

if as_user sh -c ": >> '$work/card.img'" 2>/dev/null; then
  echo "the user can write the image; the test proves nothing" >&2
  exit 1
fi

as_user "$work/varnelle" info "$work/card.img" | grep -q '^holds:    FAT$'
as_user "$work/varnelle" scan --flat "$work/card.img" | grep -q 'big picture.bmp'
as_user "$work/varnelle" recover "$work/card.img" "$work/user/out" >"$work/recover.txt"
grep -q ' 0 failed' "$work/recover.txt"
VARNELLE_DATA_DIR="$work/root-data" "$work/varnelle" recover "$work/card.img" "$work/root-out" \
  >/dev/null
diff -r "$work/root-out" "$work/user/out"
as_user "$work/varnelle" image "$work/card.img" "$work/user/copy.img" >/dev/null
cmp "$work/card.img" "$work/user/copy.img"

set +e
message=$(as_user "$work/varnelle" scan "$work/secret.img" 2>&1)
status=$?
set -e
if [ "$status" != 1 ] || ! grep -q 'no permission to read it' <<<"$message"; then
  echo "an unreadable image: status $status, message: $message" >&2
  exit 1
fi
echo "write-protected image scanned, recovered and imaged as nobody; unreadable one refused"
