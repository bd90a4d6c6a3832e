#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Remakes docs/web-page.png, the README's picture of the web page.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/web" "$top/build-web" >/dev/null
/usr/bin/python3 "$top/docs/web_screenshot.py" "$top/build-web/pennovar.html" "$top/docs/web-page.png"
echo "$top/docs/web-page.png"
