#!/usr/bin/env bash
# checksum_stamp.sh FILE: succeeds when FILE ends with a valid checksum stamp
# ("CRVNCRC1" and the CRC-32 of every byte before it, little-endian), as
# corvane-stamp writes it and the crash reporter tests it at start. gzip's
# trailer carries the same CRC-32, in the same byte order.
set -euo pipefail
file=$1
[ "$(tail -c 12 "$file" | head -c 8 | od -An -tx1 | tr -d ' \n')" = 4352564e43524331 ] || { echo "$file carries no checksum stamp" >&2; exit 1; }
stamped=$(tail -c 4 "$file" | od -An -tx1 | tr -d ' \n')
actual=$(head -c -12 "$file" | gzip -c | tail -c 8 | head -c 4 | od -An -tx1 | tr -d ' \n')
[ "$stamped" = "$actual" ] || { echo "$file: stamped checksum $stamped, contents $actual" >&2; exit 1; }
