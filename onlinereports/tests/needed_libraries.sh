#!/bin/sh
# The report library names no ZIP archive library among the libraries it needs.
# Usage: needed_libraries.sh LIBRARY
set -eu
needed=$(readelf -d "$1" | grep NEEDED)
echo "$needed"
if echo "$needed" | grep -qi quazip; then
    echo "the report library links QuaZip"
    exit 1
fi
