#!/usr/bin/env bash
# Installs the build into a scratch prefix, moves the prefix, and runs every command of the
# installed tool from another folder, with nothing pointing back at the build tree.
set -euo pipefail
cmake=$1 build=$2 example=$3
scratch=$(mktemp -d /tmp/gifktz-install-test-XXXXXX)
trap 'rm -rf "$scratch"' EXIT
"$cmake" --install "$build" --prefix "$scratch/first" >/dev/null
mv "$scratch/first" "$scratch/moved"
prefix=$scratch/moved
mkdir "$scratch/work"
cd "$scratch/work"
cp "$example" in.gif
unset GIFKTZ_PLUGIN
tool=$prefix/bin/gifktz
fail() { echo "install test: $*" >&2; exit 1; }

for f in bin/gifktz lib/gifktz/libgifktz.so share/man/man1/gifktz.1 share/bash-completion/completions/gifktz; do
  [ -e "$prefix/$f" ] || fail "$f was not installed"
done
"$tool" info in.gif | grep -qx 'total blocks 10 images 4 extensions 6 loop forever duration 2.50s' || fail info
"$tool" info --json in.gif in.gif | python3 -m json.tool >/dev/null || fail "info --json"
"$tool" dump in.gif | head -1 | grep -qx 'Gif header=GIF89a' || fail dump
"$tool" render in.gif -o one.png --image 1 || fail render
"$tool" frames in.gif -o frames --composite || fail frames
[ "$(ls frames | wc -l)" -eq 4 ] || fail "frames wrote $(ls frames)"
"$tool" copy in.gif copy.gif --rebuild || fail copy
"$tool" edit in.gif edited.gif --loop 3 || fail edit
"$tool" info edited.gif | grep -q 'loop 3 (plays 4 times)' || fail "edit result"
"$tool" --help | grep -q 'edit' || fail --help
# The man page is the tool's own, and the completion is valid bash that completes commands.
cmp -s <("$tool" --man) "$prefix/share/man/man1/gifktz.1" || fail "man page differs from gifktz --man"
words=$(bash -c 'source "$1"; COMP_WORDS=(gifktz e); COMP_CWORD=1; _gifktz; echo "${COMPREPLY[*]}"' _ \
        "$prefix/share/bash-completion/completions/gifktz")
[ "$words" = edit ] || fail "completion of 'e' gave '$words'"
# Without its plug-in the tool says so on one line and exits 1.
mv "$prefix/lib/gifktz/libgifktz.so" "$scratch/plugin.so"
set +e
err=$("$tool" info in.gif 2>&1 >/dev/null); status=$?
set -e
[ "$status" -eq 1 ] || fail "no plug-in: exit $status"
[ "$(printf '%s\n' "$err" | wc -l)" -eq 1 ] && [[ $err == "gifktz: no plug-in found"* ]] || fail "no plug-in: $err"
GIFKTZ_PLUGIN=$scratch/plugin.so "$tool" info in.gif >/dev/null || fail "GIFKTZ_PLUGIN"
"$tool" --plugin "$scratch/plugin.so" info in.gif >/dev/null || fail "--plugin"
echo "install test: ok"
