#!/usr/bin/env bash
# Compares recovery tools on file-system fixtures whose manifests list every
# file that was on the volume with its SHA-256: Varnelle's quick and deep
# scans, PhotoRec (whole-space carving) and tsk_recover (The Sleuth Kit's
# recovery of deleted files; -e for every file on an image without a file
# system it knows). For each image and tool it prints the files recovered
# byte-identical out of the files expected (the manifest's files, or only its
# deleted ones with DELETED_ONLY=1), and the junk: recovered files that match
# no file that was ever on the volume.
#
# usage: recovery_compare.sh VARNELLE IMAGE...
set -uo pipefail
export LC_ALL=C
varnelle=$(realpath "${1:?usage: recovery_compare.sh VARNELLE IMAGE...}")
shift
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# hashes FOLDER: the SHA-256 of every file below FOLDER, one a line.
hashes() {
  find "$1" -type f ! -name 'report.xml' ! -name 'photorec.log' ! -name '.varnelle-recovered' -print0 2>/dev/null |
    xargs -0 -r sha256sum | cut -d' ' -f1 | sort
}

run_tool() {
  local tool=$1 image=$2 out=$3
  mkdir -p "$out"
  case $tool in
    quick | deep)
      VARNELLE_DATA_DIR="$scratch/data-$tool" "$varnelle" recover "--$tool" --types all \
        "$image" "$out/files" >/dev/null 2>&1 ;;
    photorec)
      (cd "$out" && photorec /log /d "$out/recup" /cmd "$image" \
        fileopt,everything,enable,wholespace,search >/dev/null 2>&1) ;;
    tsk_recover)
      tsk_recover "$image" "$out/files" >/dev/null 2>&1 ||
        tsk_recover -e "$image" "$out/files" >/dev/null 2>&1 ;;
  esac
}

printf '%-26s %-12s %12s %6s %6s\n' image tool identical junk files
for image in "$@"; do
  image=$(realpath "$image")
  manifest=$image.manifest
  [ -f "$manifest" ] || { echo "no manifest $manifest" >&2; continue; }
  # Every file hash the manifest knows (for junk), and the expected ones.
  grep -v '^[#%]' "$manifest" | grep -oE '\b[0-9a-f]{64}\b' | sort -u >"$scratch/known"
  if [ "${DELETED_ONLY:-0}" = 1 ]; then
    grep -v '^[#%]' "$manifest" | awk -F'\t' '$1 == "deleted"' | grep -oE '\b[0-9a-f]{64}\b' |
      sort -u >"$scratch/expected"
  else
    cp "$scratch/known" "$scratch/expected"
  fi
  for tool in quick deep photorec tsk_recover; do
    out=$scratch/$tool-$(basename "$image")
    run_tool "$tool" "$image" "$out"
    hashes "$out" >"$scratch/got"
    identical=$(sort -u "$scratch/got" | comm -12 - "$scratch/expected" | wc -l)
    junk=$(grep -cvxFf "$scratch/known" "$scratch/got")
    printf '%-26s %-12s %7s/%-4s %6s %6s\n' "$(basename "$image")" "$tool" "$identical" \
      "$(wc -l <"$scratch/expected")" "$junk" "$(wc -l <"$scratch/got")"
    rm -rf "$out"
  done
done
