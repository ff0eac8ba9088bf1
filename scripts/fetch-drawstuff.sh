#!/usr/bin/env bash
# Fetches the orig tarball of Debian's ode source package (the version of the
# installed libode-dev), verifies it against the signed index, unpacks only
# drawstuff's sources, headers and textures into third_party/drawstuff (ignored
# by git) and applies our patches of scripts/patches/drawstuff-*.patch to them.
# /etc/apt is left untouched: a private apt configuration adds the deb-src entries.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
dest="$top/third_party/drawstuff"
version=$(dpkg-query -W -f='${Version}' libode-dev)
patches=("$top"/scripts/patches/drawstuff-*.patch)
# The sources are fetched again when the version or a patch changes.
want="$version $(cat "${patches[@]}" | sha256sum | cut -d' ' -f1)"
stamp="$dest/.version"

if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$want" ]; then
  exit 0
fi

work=$(mktemp -d /tmp/kelvara-ode-src.XXXXXX)
chmod 755 "$work"
trap "rm -rf \"$work\"" EXIT
mkdir -p "$work/etc/sources.list.d" "$work/lists/partial" "$work/cache/archives/partial" "$work/dl"

for f in /etc/apt/sources.list.d/*.sources; do
  [ -e "$f" ] || continue
  sed 's/^Types:.*/Types: deb-src/' "$f" > "$work/etc/sources.list.d/$(basename "$f")"
done
if [ -f /etc/apt/sources.list ]; then
  grep -E '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' > "$work/etc/sources.list" || true
fi
[ -f "$work/etc/sources.list" ] || : > "$work/etc/sources.list"

cat > "$work/apt.conf" <<CONF
Dir::Etc::SourceList "$work/etc/sources.list";
Dir::Etc::SourceParts "$work/etc/sources.list.d";
Dir::State::Lists "$work/lists";
Dir::Cache "$work/cache";
CONF

echo "fetch-drawstuff: reading the source index for ode $version"
apt-get -c "$work/apt.conf" update -qq
uris=$(apt-get -c "$work/apt.conf" source --print-uris "ode=$version")
line=$(printf '%s\n' "$uris" | grep -E "'[^']*\.orig\.tar\.[a-z0-9]+'" | head -n 1)
if [ -z "$line" ]; then
  echo "fetch-drawstuff: no orig tarball for ode $version in the source index" >&2
  exit 1
fi
uri=$(printf '%s' "$line" | sed -E "s/^'([^']*)'.*/\1/")
file=$(printf '%s' "$line" | awk '{print $2}')
sum=$(printf '%s' "$line" | awk '{print $4}')
case "$sum" in SHA256:*) ;; *) echo "fetch-drawstuff: no SHA256 for $file" >&2; exit 1 ;; esac

chown _apt "$work/dl" 2>/dev/null || true
echo "fetch-drawstuff: downloading $file"
/usr/lib/apt/apt-helper -c "$work/apt.conf" download-file "$uri" "$work/dl/$file" "$sum"

mkdir -p "$work/x"
tar -xf "$work/dl/$file" -C "$work/x" --wildcards '*/drawstuff/*'
src=$(find "$work/x" -maxdepth 1 -mindepth 1 -type d | head -n 1)
rm -rf "$dest"
mkdir -p "$dest"
cp -r "$src/drawstuff/src" "$dest/src"
cp -r "$src/drawstuff/textures" "$dest/textures"
mkdir -p "$dest/include"
cp -r "$src/include/drawstuff" "$dest/include/drawstuff"
for f in LICENSE.TXT LICENSE-BSD.TXT COPYING; do
  [ -f "$src/$f" ] && cp "$src/$f" "$dest/" || true
done
for p in "${patches[@]}"; do
  echo "fetch-drawstuff: applying $(basename "$p")"
  patch -d "$dest" -p1 --quiet --forward < "$p"
done
echo "$want" > "$stamp"
echo "fetch-drawstuff: drawstuff of ode $version in $dest"
