#!/bin/sh
# Loads the word index of the 10,000-note benchmark text (BM_BigIndexLoad, 3 loads a run) with
# the benchmark programs of one or more build folders, in turn, and prints for each run the load
# average, the wall time of a load, its CPU time over every thread (user + system), the CPU time
# of the loading thread alone (all but the decoding threads' work), the one-thread decode of the
# same bodies beside each load (`bzip2 -dc`), the load's CPU against it (over the run, and the
# run's worst load) and the peak memory above the memory before the load, averaged over the
# run's loads (the peak: the highest). One run of one build takes 15 to 40 seconds.
#
#   bench/search/run_index_load.sh INDEX_FOLDER RUNS BUILD_FOLDER...
#
# FM_TASKSET, when set, is put before each program (FM_TASKSET="taskset -c 0-3" pins the runs to
# four CPUs).
#
# INDEX_FOLDER keeps the two index files (made by the first build's program when missing, about
# a minute); every build reads the same files. Builds are Release builds
# (cmake -S . -B build-rel -G Ninja -DCMAKE_BUILD_TYPE=Release;
# ninja -C build-rel bench_word_index_tables).
set -eu
if [ $# -lt 3 ]; then
  echo "usage: $0 INDEX_FOLDER RUNS BUILD_FOLDER..." >&2
  exit 2
fi
index=$1
runs=$2
shift 2
mkdir -p "$index"
printf '%-32s %3s %6s %8s %8s %8s %8s %8s %6s %6s %8s\n' build run load1 wall_ms cpu_ms sys_ms main_ms bzip2_ms ratio worst peak_mb
i=1
while [ "$i" -le "$runs" ]; do
  for build in "$@"; do
    load=$(cut -d' ' -f1 /proc/loadavg)
    FM_BENCH_BIG_INDEX=$index ${FM_TASKSET:-} "$build/bench/search/bench_word_index_tables" \
      --benchmark_filter='^BM_BigIndexLoad' --benchmark_format=json 2>/dev/null |
      python3 -c '
import json, sys
b = json.load(sys.stdin)["benchmarks"][0]
print("%-32s %3s %6s %8.0f %8.0f %8.0f %8.0f %8.0f %6.3f %6.3f %8.1f" % (sys.argv[1][-32:], sys.argv[2], sys.argv[3],
      b["load_ms"], b["load_cpu_ms"], b["load_sys_ms"], b["loading_thread_cpu_ms"], b["bzip2_dc_cpu_ms"],
      b["load_cpu_vs_bzip2_dc"], b["worst_load_cpu_vs_bzip2_dc"], b["peak_mb"]))
' "$build" "$i" "$load"
  done
  i=$((i + 1))
done
