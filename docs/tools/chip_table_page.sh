#!/bin/sh
# chip_table_page.sh TOOL PAGE check|update: compares the table of parts
# between the page's two marker lines with what TOOL writes, or rewrites it.
set -eu
tool=$1 page=$2 mode=$3
start='^<!-- the table of parts'
end='^<!-- end of the table of parts'
drawn=$(mktemp) held=$(mktemp)
trap 'rm -f "$drawn" "$held"' EXIT
"$tool" > "$drawn"
sed -n "/$start/,/$end/p" "$page" | sed '1d;$d' > "$held"
if [ "$mode" = update ]; then
  sed -i -e "/$start/,/$end/{/^<!--/!d}" -e "/$start/r $drawn" "$page"
elif ! diff -u "$held" "$drawn"; then
  echo "$page: the table of parts is stale: cmake --build <dir> --target chip_table_update"
  exit 1
fi
