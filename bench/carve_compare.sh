#!/usr/bin/env bash
# Compares file carvers on an image whose manifest says which files were
# placed where (tools/fixtures/make_60_carving.sh makes carving.img and
# carving.img.manifest). Each carver runs in a scratch folder of its own;
# then, per format, the script counts the placed files that some carved file
# matches byte for byte (SHA-256), and the carved files that match no placed
# file at all (junk: cut, overlong, merged or spurious carves).
#
# usage: carve_compare.sh IMAGE [CARVER...]
#   CARVER is "photorec", "foremost", or NAME='COMMAND', a shell command in
#   which {image} stands for the image and {out} for an empty folder the
#   carved files go to (searched recursively), e.g.
#     varnelle='varnelle carve {image} {out}'
#   Without carvers, PhotoRec and foremost are run.
# The manifest is IMAGE.manifest. Set KEEP=1 to keep the scratch folders.
set -euo pipefail
export LC_ALL=C
image=$(realpath "${1:?usage: carve_compare.sh IMAGE [CARVER...]}")
shift
manifest="$image.manifest"
[ -f "$manifest" ] || { echo "no manifest $manifest" >&2; exit 2; }
[ $# -gt 0 ] || set -- photorec foremost
scratch=$(mktemp -d)
[ "${KEEP:-0}" = 1 ] || trap 'rm -rf "$scratch"' EXIT

command_of() {
  case "$1" in
    photorec) echo 'cd {out} && photorec /log /d {out}/recup /cmd {image} fileopt,everything,enable,wholespace,search >/dev/null 2>&1' ;;
    foremost) echo 'foremost -t all -q -i {image} -o {out}/foremost >/dev/null 2>&1' ;;
    *=*) echo "${1#*=}" ;;
    *) echo "unknown carver $1 (photorec, foremost or NAME='COMMAND')" >&2; return 1 ;;
  esac
}

# placed: sha<TAB>format, one line per placed file.
grep -v '^[#%]' "$manifest" | awk -F'\t' 'NF >= 4 { print $3 "\t" $4 }' >"$scratch/placed"

names=()
for carver in "$@"; do
  name=${carver%%=*}
  names+=("$name")
  cmd=$(command_of "$carver")
  out="$scratch/$name"
  mkdir -p "$out"
  cmd=${cmd//\{image\}/$image}
  cmd=${cmd//\{out\}/$out}
  start=$(date +%s%N)
  bash -c "$cmd" || echo "$name: command failed ($?)" >&2
  milliseconds=$(( ($(date +%s%N) - start) / 1000000 ))
  # Carved files, without the carvers' own reports.
  find "$out" -type f ! -name 'report.xml' ! -name 'audit.txt' ! -name 'photorec.log' \
    -exec sha256sum {} + | cut -d' ' -f1 | sort >"$scratch/$name.carved"
  # Per format: placed files some carved file matches byte for byte.
  awk -F'\t' '
    FILENAME == ARGV[1] { have[$1] = 1; next }
    { placed[$2]++; total++; if ($1 in have) { found[$2]++; all++ } }
    END {
      for (f in placed) printf "%s\t%d/%d\n", f, found[f], placed[f]
      printf "~ALL\t%d/%d\n", all, total
    }' "$scratch/$name.carved" "$scratch/placed" | sort >"$scratch/$name.found"
  carved=$(wc -l <"$scratch/$name.carved")
  junk=$(awk -F'\t' 'FILENAME == ARGV[1] { placed[$1] = 1; next } !($1 in placed)' \
    "$scratch/placed" "$scratch/$name.carved" | wc -l)
  printf '~carved\t%d\n~junk\t%d\n~ms\t%d\n' "$carved" "$junk" "$milliseconds" >>"$scratch/$name.found"
done

# One row per format, one column per carver: identical/placed, then the
# totals, the carved files, the junk among them and the run time.
{
  printf 'format'
  for name in "${names[@]}"; do printf '\t%s' "$name"; done
  printf '\n'
  cut -f1 "$scratch/${names[0]}.found" | while read -r format; do
    printf '%s' "${format#\~}"
    for name in "${names[@]}"; do
      printf '\t%s' "$(awk -F'\t' -v f="$format" '$1 == f { print $2 }' "$scratch/$name.found")"
    done
    printf '\n'
  done
} | column -t -s $'\t'
[ "${KEEP:-0}" = 1 ] && echo "scratch folders kept in $scratch"
exit 0
