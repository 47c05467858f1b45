#!/usr/bin/env bash
# Runs korvante on scratch copies of both sample boards and checks every file
# against the result the sample generator works out on its own.
set -euo pipefail
korvante=$1
examples=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
for board in board copy; do
  mkdir "$scratch/$board"
  cp "$examples/$board"/* "$scratch/$board/"
  (cd "$scratch/$board" && "$korvante" >/dev/null)
  flag=()
  [ "$board" = copy ] && flag=(--copy)
  python3 "$examples/make_sample.py" --check "$scratch/$board" "${flag[@]}"
done
