#!/usr/bin/env bash
# Checks the layering of the sources: check_layering.sh [src folder]. Prints every offending
# include as file:line and fails when there is one.
#  - No Qt header (<QString>, <QtCore/...>, <QtWidgets/...>, ...) outside src/gui and src/app:
#    the logic builds and runs without Qt.
#  - Includes only go down the module order below: a file in src/<m>/ may include "<n>/..."
#    only for a module n at or before m.
set -euo pipefail
order=(base net playlist download merge settings queue session cli gui app)
src=${1:-"$(cd "$(dirname "$0")/.." && pwd)/src"}
src=${src%/}
[ -d "$src" ] || { echo "no such folder: $src" >&2; exit 2; }

declare -A rank
for i in "${!order[@]}"; do rank[${order[$i]}]=$i; done

qt='^[[:space:]]*#[[:space:]]*include[[:space:]]*<Q'
module='^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]([A-Za-z_]+)/'
bad=0
while IFS= read -r hit; do
  file=${hit%%:*} rest=${hit#*:}
  line=${rest%%:*} text=${rest#*:}
  rel=${file#"$src"/}
  m=${rel%%/*}
  [ "$m" != "$rel" ] || m="(top)"
  if [[ $text =~ $qt && $m != gui && $m != app ]]; then
    echo "$file:$line: Qt header outside src/gui and src/app: $text"
    bad=1
  elif [[ $text =~ $module && -n ${rank[${BASH_REMATCH[1]}]+set} ]]; then
    n=${BASH_REMATCH[1]}
    if [ -z "${rank[$m]+set}" ]; then
      echo "$file:$line: src/$m is not in the module order (${order[*]}): $text"
      bad=1
    elif [ "${rank[$n]}" -gt "${rank[$m]}" ]; then
      echo "$file:$line: $m includes $n, which comes after it in the module order: $text"
      bad=1
    fi
  fi
done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include' "$src" \
           --include='*.h' --include='*.hpp' --include='*.cpp' --include='*.inc' | sort -t: -k1,1 -k2,2n)

if [ "$bad" -ne 0 ]; then
  echo "layering broken; module order: ${order[*]}"
  exit 1
fi
echo "layering ok"
