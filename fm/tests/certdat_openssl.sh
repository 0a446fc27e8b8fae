#!/bin/sh
# Certificates that openssl makes, written into CERT.DAT in both byte orders
# (an erased tail after little-endian entries, an empty slot between big-endian
# ones), must come back out byte for byte and still parse as DER.
# Usage: certdat_openssl.sh FMTESTTOOL
set -eu
tool=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=fm-test-1 -days 30 -outform DER -keyout k1.pem -out c1.der 2>/dev/null
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj /CN=fm-test-2 -days 30 -outform DER \
    -keyout k2.pem -out c2.der 2>/dev/null
size1=$(wc -c < c1.der)

check() { # order tail expected-second-offset
    "$tool" certdat "cert-$1.dat" "$1" "$2" 1:c1.der 0:c2.der
    mkdir "out-$1"
    "$tool" cutcerts "cert-$1.dat" "out-$1" > "list-$1.txt"
    printf '0 1 %s\n%s 0 %s\n' "$size1" "$3" "$(wc -c < c2.der)" > "want-$1.txt"
    diff "want-$1.txt" "list-$1.txt"
    cmp c1.der "out-$1/0.der"
    cmp c2.der "out-$1/$3.der"
    for f in "out-$1/0.der" "out-$1/$3.der"; do
        openssl asn1parse -inform DER -in "$f" > /dev/null
    done
    openssl x509 -inform DER -noout -subject -in "out-$1/0.der" | grep -q 'CN *= *fm-test-1'
    openssl x509 -inform DER -noout -subject -in "out-$1/$3.der" | grep -q 'CN *= *fm-test-2'
}
check le erased $((size1 + 5))
check be slot $((size1 + 10))

# A testkit certificate cut out of a testkit CERT.DAT is a whole certificate too.
"$tool" testkitcert tk.der
"$tool" certdat cert-tk.dat le erased 1:tk.der
mkdir out-tk
"$tool" cutcerts cert-tk.dat out-tk > /dev/null
cmp tk.der out-tk/0.der
openssl x509 -inform DER -noout -text -in out-tk/0.der > /dev/null
echo "CERT.DAT certificates match openssl's"
