#!/usr/bin/env bash
# Builds the two release artifacts into build/packages/:
#   tovra_<version>_amd64.deb              a Debian package for system installs (under /usr)
#   tovra-<version>-linux-x86_64.run       a self-extracting installer for the current user
# Both carry the core given with --core: by default the development core, with the Node.js
# runtime it runs on.
#
# A release package needs the release-signing public key in TOVRA_UPDATE_PUBLIC_KEY (the
# minisign .pub file in base64, `base64 -w0 release.pub`), built into the shell so it can verify
# its updates. Without it this builds an unsigned development package: its version carries a
# development marker (tovra_<version>~dev-1_amd64.deb, tovra-<version>+dev-linux-x86_64.run),
# and the last line says so, so that nobody ships one by mistake.
#
#   bash scripts/package.sh [--core DIR] [--node PATH|none] [--prebuilt]
#
#   --core DIR     a folder holding the core's korun-server, installed as the core
#   --node PATH    the Node.js runtime to ship beside the shell; "none" ships none
#   --prebuilt     package the web UI and development core that scripts/build.sh built last
#                  (the shell is still brought up to date)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

core=devcore
node=""
prebuilt=0
while (($#)); do
  case "$1" in
    --core) core="$(cd "${2:?--core needs a folder}" && pwd)"; shift ;;
    --node) node="${2:?--node needs a path or none}"; shift ;;
    --prebuilt) prebuilt=1 ;;
    -h | --help) sed -n '2,20p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "package: unknown option $1 (see --help)" >&2; exit 2 ;;
  esac
  shift
done
[[ "$node" == "" || "$node" == none ]] || node="$(realpath "$node")"

for tool in makeself dpkg-shlibdeps rsvg-convert; do
  command -v "$tool" >/dev/null || { echo "package: $tool is missing; run scripts/setup.sh" >&2; exit 1; }
done

build="$root/build"
out="$build/packages"
key="${TOVRA_UPDATE_PUBLIC_KEY:-}"
# Always passed, so a key left in the build folder's cache never signs for a development package.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DTOVRA_CORE="$core" -DTOVRA_NODE_RUNTIME="$node" -DTOVRA_UPDATE_PUBLIC_KEY="$key" >/dev/null
if ((prebuilt)); then
  cmake --build "$build" --parallel "$(nproc)"
else
  TOVRA_BUILD_TYPE=Release bash scripts/build.sh
fi

version="$("$build/tovra" --version)"
version="${version#Tovra }"
# The development marker: "~dev" in the Debian version (packaging/CMakeLists.txt adds it, so
# that it sorts before the release of the same version), and semantic-version build metadata
# ("+dev", which the updater's order ignores) in the user installer's.
run_version="$version"
[[ -n "$key" ]] || run_version="$version+dev"
rm -rf "$out"
mkdir -p "$out"

echo "package: Debian package"
(cd "$build" && cpack -G DEB -B "$out" >"$out/cpack.log") || { cat "$out/cpack.log" >&2; exit 1; }
rm -rf "$out/_CPack_Packages" "$out/cpack.log"

echo "package: user installer"
payload="$build/packaging/user-payload"
rm -rf "$payload"
cmake --install "$build" --prefix "$payload" --strip >/dev/null
cp packaging/linux/user-install.sh "$payload/install.sh"
chmod 755 "$payload/install.sh"
help_header="$build/packaging/installer-help.txt"
sed -n '/^Options/,/^EOF/p' packaging/linux/user-install.sh | sed '$d' >"$help_header"
makeself --xz --complevel 6 --threads 0 --nox11 --sha256 --keep-umask --tar-quietly --quiet \
  --help-header "$help_header" \
  "$payload" "$out/tovra-$run_version-linux-x86_64.run" "Tovra $run_version" ./install.sh
rm -rf "$payload"

echo
for f in "$out"/*.deb "$out"/*.run "$build/tovra"; do
  stat -c '%s %n' "$f"
done | awk -v root="$root/" '{ sub(root, "", $2); printf "  %-52s %6.1f MiB\n", $2, $1 / 1048576 }'
if [[ -z "$key" ]]; then
  echo "package: built an UNSIGNED DEVELOPMENT package ($run_version): TOVRA_UPDATE_PUBLIC_KEY was not set, so it cannot verify updates; do not ship it"
else
  echo "package: built release packages of Tovra $version carrying the release-signing key"
fi
