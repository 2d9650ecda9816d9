#!/bin/sh
# The manual page renders without a single warning, and names the program's
# version. Arguments: the page, the version.
page=$1
version=$2
if ! command -v groff >/dev/null 2>&1; then
    echo "groff is not installed: the manual page is not checked"
    exit 77
fi
warnings=$(groff -man -ww -z "$page" 2>&1)
if [ -n "$warnings" ]; then
    echo "groff -man -ww -z $page:"
    echo "$warnings"
    exit 1
fi
if ! grep -q "^\.TH VELDO 1 .*\"veldo $version\"" "$page"; then
    echo "the .TH line of $page does not name veldo $version"
    exit 1
fi
