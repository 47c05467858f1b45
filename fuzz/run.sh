#!/usr/bin/env bash
# Builds the fuzz targets and runs each one over its committed corpus.
#   fuzz/run.sh            every target for 60 seconds, new finds kept in build/fuzz/found
#   fuzz/run.sh 600        every target for 600 seconds
#   fuzz/run.sh --ci       the corpus, then a fixed number of runs with a fixed seed
# A crash leaves its input as build/fuzz/crash-*; add it to fuzz/corpus/<target>
# with its fix.
set -euo pipefail
cd "$(dirname "$0")/.."
mode=${1:-60}
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
for target in number_text split_path text_reader whole_run; do
  corpus=fuzz/corpus/$target
  found=build/fuzz/found/$target
  mkdir -p "$found"
  echo "== $target"
  if [ "$mode" = --ci ]; then
    # New inputs go to the scratch folder named first, never into the corpus.
    scratch=$(mktemp -d)
    runs=20000
    [ "$target" = whole_run ] && runs=3000
    build/fuzz/fuzz/${target}_fuzz "$scratch" "$corpus" -seed=1 -runs=$runs \
      -max_len=4096 -timeout=10 -artifact_prefix=build/fuzz/ 2>&1 | tail -n 3
    rm -rf "$scratch"
  else
    build/fuzz/fuzz/${target}_fuzz "$found" "$corpus" -max_total_time="$mode" \
      -max_len=4096 -timeout=10 -artifact_prefix=build/fuzz/ 2>&1 | tail -n 3
  fi
done
