#!/usr/bin/env bash
# The report fonts and one PDF under a fontconfig set-up of this test's own in
# which "Noto Sans Mono" is what "monospace" means, as on a desktop that has
# fonts-noto-mono. Qt reports that face as proportional, so nothing the report
# pages draw may depend on the alias. Skipped (exit 77) where the font is not
# installed; the machine's own fontconfig files are never touched.
#   noto_monospace.sh TST_GRAPHICSIMAGEITEM TST_PDFOUTPUT
set -euo pipefail
image_test=$1 pdf_test=$2

if [ -z "$(fc-list 'Noto Sans Mono' family)" ]; then
    echo "SKIP: \"Noto Sans Mono\" is not installed (Debian package fonts-noto-mono), so there is no such machine to imitate"
    exit 77
fi

dir=$(mktemp -d "${TMPDIR:-/tmp}/noto-monospace-XXXXXX")
trap 'rm -rf "$dir"' EXIT
# The preference stands before the machine's own rules: fontconfig puts each
# preferred family just before the alias, so the first rule read wins.
cat >"$dir/fonts.conf" <<CONF
<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <alias binding="strong">
    <family>monospace</family>
    <prefer><family>Noto Sans Mono</family></prefer>
  </alias>
  <include ignore_missing="yes">${FONTCONFIG_FILE:-/etc/fonts/fonts.conf}</include>
  <cachedir>$dir/cache</cachedir>
</fontconfig>
CONF
export FONTCONFIG_FILE="$dir/fonts.conf"

found=$(fc-match -f '%{family[0]}' monospace)
if [ "$found" != "Noto Sans Mono" ]; then
    echo "FAIL: the private set-up maps monospace to \"$found\", not to \"Noto Sans Mono\""
    exit 1
fi
echo "monospace is \"$found\" here"

# The report-font check runs first in both; the second writes PDFs with and
# without the debug colouring and reads their fonts back with pdffonts.
"$image_test" debugFrame
"$pdf_test" fonts
