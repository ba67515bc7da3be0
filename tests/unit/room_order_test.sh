#!/bin/bash
# No room of src/ includes one above it. The rooms bottom to top, as
# CONTRIBUTING's Layout lists them top to bottom; rooms on one line stand
# side by side and include neither each other.
# Usage: room_order_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
levels=(job options stream budget document process "driver backend")

declare -A level_of
for level in "${!levels[@]}"; do
  for room in ${levels[$level]}; do level_of[$room]=$level; done
done

failures=0
for folder in "$source_dir"/src/*/; do
  room=$(basename "$folder")
  if [[ -z ${level_of[$room]+set} ]]; then
    echo "src/$room is in no level of this check: give it its place here and in CONTRIBUTING's Layout"
    failures=$((failures + 1))
    continue
  fi
  while IFS=: read -r file included; do
    [[ $included == "$room" ]] && continue
    if [[ -z ${level_of[$included]+set} || ${level_of[$included]} -ge ${level_of[$room]} ]]; then
      echo "${file#"$source_dir"/} includes $included/, which is not below $room/"
      failures=$((failures + 1))
    fi
  done < <(grep -HoE '^#include "[a-z_]+/' "$folder"* | sed -E 's/:#include "([a-z_]+)\//:\1/')
done
[[ $failures -eq 0 ]] && echo "every room includes only rooms below it"
exit $((failures > 0))
