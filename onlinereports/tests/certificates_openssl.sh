#!/bin/sh
# Certificates made by openssl, written into a little-endian CERT.DAT with an
# erased tail: the certificates report must give each one's offset, its file
# size and its DER bytes as xxd prints them, 20 bytes (40 digits) a line.
# Usage: certificates_openssl.sh FMREPORTTOOL FMTESTTOOL
set -eu
reporttool=$1
fmtool=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=test -days 30 -outform DER -keyout k1.pem -out c1.der 2>/dev/null
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj /CN=test -days 30 -outform DER \
    -keyout k2.pem -out c2.der 2>/dev/null

mkdir memory cut
"$reporttool" memory tenyears 1 memory
"$fmtool" certdat memory/CERT.DAT le erased 1:c1.der 0:c2.der
"$fmtool" cutcerts memory/CERT.DAT cut > list.txt
[ "$(wc -l < list.txt)" -eq 2 ]
"$reporttool" report memory --certificates --text report.txt

n=0
while read -r offset type size; do
    n=$((n + 1))
    der=c$n.der
    [ "$size" -eq "$(stat -c %s "$der")" ]
    cmp "$der" "cut/$offset.der"
    # The line "Offset <offset> ... Długość: <size>", a line of one blank, then
    # the hexadecimal lines up to the next separator.
    awk -v off="$offset" -v size="$size" '
        found == 0 && $1 == "Offset" && $2 == off && $NF == size { found = 1; next }
        found == 1 { found = 2; next }
        found == 2 && /^- / { exit }
        found == 2 { sub(/ +$/, ""); print }
        END { if (found == 0) exit 1 }' report.txt > got-$n.txt
    xxd -p -c 20 "$der" | tr a-f A-F > want-$n.txt
    diff want-$n.txt got-$n.txt
    grep -q "^L.p. $n, .*Typ: " report.txt
done < list.txt
[ "$n" -eq 2 ]
echo "certificates report matches openssl's certificates"
