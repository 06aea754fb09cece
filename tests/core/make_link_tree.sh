#!/bin/sh
# make_link_tree.sh DIR: a package with symbolic links for the Windows build's tests. Wine cannot
# make a link itself (CreateSymbolicLinkA reports success and makes nothing), but it lists a link
# made on the host as Windows lists one: a reparse point, a folder when it leads to one.
set -eu
dir=$1
rm -rf "$dir"
mkdir -p "$dir/pkg/real" "$dir/pkg/sub" "$dir/outside" "$dir/named-target/b"
printf '; a\r\n' > "$dir/pkg/real/a.inf"
printf '[NVIDIA.Mfg]\r\n' > "$dir/outside/secret.inf"
printf '; c\r\n' > "$dir/named-target/b/c.inf"
ln -s real "$dir/pkg/link"
ln -s ../../outside "$dir/pkg/sub/out"
ln -s . "$dir/pkg/self"
ln -s .. "$dir/pkg/sub/up"
ln -s named-target "$dir/named"
