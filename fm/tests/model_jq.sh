#!/bin/sh
# The model's JSON read by a parser other than Qt's (jq), and RECIDX.DAT and
# SALE.DAT read a third time by a small reader written from the file tables.
# Usage: model_jq.sh FMTESTTOOL READER.py
set -eu
tool=$1
reader=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$tool" memory "$work"
json="$work/model.json"

jq -e '[.records[].date | type == "string"] | all' "$json" > /dev/null
jq -e '[.records[] | select(.address == -2147483648)] | length == 1' "$json" > /dev/null
jq -e '[.records[] | select(.type == 0) | .details | .class == "63bb5019" and (.flags | type) == "string"] | all and length > 0' "$json" > /dev/null
jq -e '[.sale[].value | test("^[0-9a-f]{12}$")] | all and length > 0' "$json" > /dev/null

jq -r '.records[] | "\(.date) \(.number) \(if .address < 0 then .address + 4294967296 else .address end) \(.type)"' "$json" > "$work/index-jq.txt"
jq -r '.sale[] | "\(.type) \(.value) \(.sign)"' "$json" > "$work/sale-jq.txt"
python3 "$reader" index "$work/RECIDX.DAT" > "$work/index-py.txt"
python3 "$reader" sale "$work/SALE.DAT" > "$work/sale-py.txt"
diff "$work/index-py.txt" "$work/index-jq.txt"
diff "$work/sale-py.txt" "$work/sale-jq.txt"
echo "model JSON agrees with jq and the independent reader"
