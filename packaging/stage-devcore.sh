#!/bin/sh
# Stages the development core as an installable core folder: the built core, its production
# dependencies as npm resolves them, the built web UI it serves to browsers, and korun-server,
# the launcher the shell's core search looks for.
#
#   stage-devcore.sh <repository root> <core folder>
set -eu
root=$1
dest=$2

# Building the shell alone needs no development core; installing it does, and says so then.
if [ ! -f "$root/devcore/dist/src/main.js" ] || [ ! -f "$root/ui/dist/index.html" ]; then
  rm -rf "$dest"
  exit 0
fi

tmp="$dest.staging"
rm -rf "$tmp"
mkdir -p "$tmp/devcore/dist" "$tmp/ui"
# Without source maps: nothing reads them at run time.
(cd "$root/devcore/dist" && tar -cf - --exclude='*.map' src) | (cd "$tmp/devcore/dist" && tar -xf -)
cp "$root/devcore/package.json" "$tmp/devcore/package.json"
cp -R "$root/ui/dist" "$tmp/ui/dist"

# Each production package without its nested node_modules, which npm lists on their own lines.
if ! deps=$(cd "$root/devcore" && npm ls --omit=dev --all --parseable --silent); then
  rm -rf "$tmp"
  echo "stage-devcore: the development core's dependencies are missing or broken (run scripts/setup.sh)" >&2
  exit 1
fi
printf '%s\n' "$deps" | tail -n +2 |
  while IFS= read -r pkg; do
    rel=${pkg#"$root/devcore/"}
    mkdir -p "$tmp/devcore/$rel"
    (cd "$pkg" && tar -cf - --exclude=./node_modules .) | (cd "$tmp/devcore/$rel" && tar -xf -)
  done

cat > "$tmp/korun-server" <<'LAUNCHER'
#!/bin/sh
# The development core, started the way the Tovra core is: --port <port> and the core's
# environment. It runs on the node runtime the shell names (installed beside the shell), else
# on the node found on PATH.
here=$(CDPATH= cd -- "$(dirname -- "$0")" && pwd)
node_bin=${TOVRA_NODE_BINARY:-node}
if ! command -v "$node_bin" >/dev/null 2>&1; then
  echo "korun-server: no node runtime: $node_bin was not found" >&2
  exit 3
fi
exec "$node_bin" "$here/devcore/dist/src/main.js" "$@"
LAUNCHER
chmod 755 "$tmp/korun-server"

rm -rf "$dest"
mv "$tmp" "$dest"
