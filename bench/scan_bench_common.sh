# Shared by the benchmark scripts (sourced, not run): times the quick
# scan and `fls -r -d` on the same image in the same run and prints both,
# the ratio of their times and the scan's peak memory; the best of several
# timed runs.
#
#   build_image_once IMAGE MAKE_FUNCTION
#   compare_with_fls BUILD_DIR IMAGE FLS_TYPE
#   best_seconds RUNS COMMAND...
#   write_photo_tree FOLDER
#   with_exfat_mount IMAGE COMMAND...
#   best_wall_and_cpu RUNS COMMAND...

# Runs MAKE_FUNCTION unless IMAGE exists already (images are cached in the
# build folder, as they take a while to make).
build_image_once() {
  local image=$1 make=$2
  [ -f "$image" ] && return 0
  echo "building $image (once) ..."
  local start
  start=$(date +%s)
  "$make"
  echo "built in $(( $(date +%s) - start )) s"
}

compare_with_fls() {
  local build=$1 image=$2 fls_type=$3
  local bench_exe="$build/bench/quick_scan_bench"
  [ -x "$bench_exe" ] || { echo "build $bench_exe first" >&2; return 1; }
  local data
  data=$(mktemp -d)
  # Warm the page cache for both readers alike.
  cat "$image" >/dev/null

  local ours ours_s fls_start fls_end fls_lines fls_s
  ours=$(VARNELLE_DATA_DIR="$data" "$bench_exe" "$image")
  rm -rf "$data"
  ours_s=$(awk '{ for (i = 1; i < NF; ++i) if ($i == "seconds") print $(i + 1) }' <<<"$ours")

  fls_start=$(date +%s.%N)
  fls_lines=$(fls -r -d -f "$fls_type" "$image" | wc -l)
  fls_end=$(date +%s.%N)
  fls_s=$(awk -v a="$fls_start" -v b="$fls_end" 'BEGIN { printf "%.3f", b - a }')

  echo "varnelle quick scan: $ours"
  echo "fls -r -d:           lines $fls_lines seconds $fls_s"
  awk -v o="$ours_s" -v f="$fls_s" \
    'BEGIN { printf "ratio varnelle/fls: %.2f (target <= 1.00)\n", o / f }'
}

# best_seconds RUNS COMMAND...: the shortest wall time of RUNS runs.
best_seconds() {
  local count=$1 best="" i start end took
  shift
  for ((i = 0; i < count; ++i)); do
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1 || true
    end=$(date +%s.%N)
    took=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')
    if [ -z "$best" ] || awk -v t="$took" -v b="$best" 'BEGIN { exit !(t < b) }'; then best=$took; fi
  done
  echo "$best"
}

# with_exfat_mount IMAGE COMMAND...: attaches IMAGE to a loop device (exfat-fuse
# mounts only block devices), mounts it through exfat-fuse and runs COMMAND
# with the mount point as its last argument; unmounts and detaches afterwards,
# also when COMMAND fails or the script is stopped. Runs in a subshell, so its
# clean-up trap leaves the caller's traps alone.
with_exfat_mount() (
  local image=$1 mnt loop=""
  shift
  mnt=$(mktemp -d)
  detach() {
    mountpoint -q "$mnt" && umount "$mnt"
    [ -n "$loop" ] && losetup -d "$loop"
    rmdir "$mnt"
  }
  trap detach EXIT
  trap 'exit 130' INT TERM
  loop=$(flock /tmp/varnelle-loop.lock losetup --find --show "$image")
  mount.exfat-fuse "$loop" "$mnt" >/dev/null
  "$@" "$mnt"
  sync
)

# write_photo_tree FOLDER: the quick-scan benchmarks' 30,000 small photo
# files: d00..d19, each with s0..s4, each with f000.jpg..f299.jpg.
write_photo_tree() {
  python3 - "$1" <<'PY'
import os, sys
root = sys.argv[1]
body = b"\xff\xd8\xff\xe0" + bytes(60)
for d in range(20):
    for s in range(5):
        folder = os.path.join(root, "d%02d" % d, "s%d" % s)
        os.makedirs(folder)
        for f in range(300):
            with open(os.path.join(folder, "f%03d.jpg" % f), "wb") as out:
                out.write(body)
PY
}

# best_wall_and_cpu RUNS COMMAND...: the shortest wall time and the smallest
# user + system CPU time of RUNS runs, as "WALL CPU" in seconds. On a machine
# shared with other work the CPU time is the steadier of the two. With
# BEFORE_EACH set, that command runs before each run, untimed (to remove the
# outputs of the run before).
best_wall_and_cpu() {
  local count=$1 best_wall="" best_cpu="" i times wall user sys cpu
  shift
  for ((i = 0; i < count; ++i)); do
    [ -z "${BEFORE_EACH:-}" ] || "$BEFORE_EACH"
    times=$( { TIMEFORMAT='%3R %3U %3S'; time "$@" >/dev/null 2>&1 || true; } 2>&1 | tail -1)
    read -r wall user sys <<<"$times"
    cpu=$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.3f", u + s }')
    if [ -z "$best_wall" ] || awk -v t="$wall" -v b="$best_wall" 'BEGIN { exit !(t < b) }'; then best_wall=$wall; fi
    if [ -z "$best_cpu" ] || awk -v t="$cpu" -v b="$best_cpu" 'BEGIN { exit !(t < b) }'; then best_cpu=$cpu; fi
  done
  echo "$best_wall $best_cpu"
}
