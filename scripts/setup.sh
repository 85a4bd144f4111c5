#!/usr/bin/env bash
# Installs everything the shell, the web UI and the development core need on a fresh Debian
# machine. Safe to run again: it only installs what is missing.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

packages=(
  build-essential cmake ninja-build pkg-config
  libgtk-4-dev libwebkitgtk-6.0-dev libbrotli-dev libcurl4-openssl-dev libsodium-dev
  nlohmann-json3-dev libgtest-dev libgmock-dev
  xvfb xauth dbus dbus-x11 xdotool webkit2gtk-driver chromium fonts-dejavu-core
  minisign openssl poppler-utils
  librsvg2-bin dpkg-dev makeself desktop-file-utils appstream libglib2.0-bin curl x11-utils
  # libFuzzer targets of the shell's parsers (scripts/fuzz.sh)
  clang-16 libclang-rt-16-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=()
  [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

if ! command -v node >/dev/null 2>&1; then
  echo "setup: Node.js 20.19 or newer is required (node was not found)" >&2
  exit 1
fi

# npm ci only when the lock file changed since the last install.
for dir in ui devcore; do
  stamp="$root/$dir/node_modules/.package-lock.json"
  if [[ ! -f "$stamp" || "$root/$dir/package-lock.json" -nt "$stamp" ]]; then
    echo "setup: npm ci in $dir"
    (cd "$root/$dir" && npm ci --no-audit --no-fund --loglevel=error)
  fi
done
