#!/usr/bin/env bash
# Installs both release artifacts on this machine and checks what a user gets: valid desktop
# entry and metainfo, an installed shell that finds and starts its own core through the keeper
# (and takes that whole tree down when killed with SIGKILL), the user installer's update
# hand-over, and uninstalls that leave nothing behind but the user's data.
#
# Needs a display (the test run's Xvfb), root or sudo for the Debian package, and the packages
# from scripts/package.sh (built here unless TOVRA_PACKAGES is a folder that holds them).
# Everything runs outside the repository, in a temporary home.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
app_id=com.halvik.tovra

if [[ -z "${DISPLAY:-}" ]]; then
  echo "packages: needs a display (scripts/test.sh runs this under Xvfb)" >&2
  exit 1
fi
sudo_cmd=()
[[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)

packages="${TOVRA_PACKAGES:-}"
if [[ -z "$packages" ]]; then
  bash "$root/scripts/package.sh" --prebuilt || exit 1
  packages="$root/build/packages"
fi
deb=$(echo "$packages"/tovra_*.deb)
run=$(echo "$packages"/tovra-*-linux-x86_64.run)
[[ -f "$deb" && -f "$run" ]] || { echo "packages: no artifacts in $packages" >&2; exit 1; }
version=$(dpkg-deb -f "$deb" Version)
# The shell's own version: the package's without its Debian revision, "~" back to "-".
app_version=${version%-*}
app_version=${app_version%\~dev} # an unsigned development package's marker
app_version=${app_version/\~/-}

work=$(mktemp -d /tmp/tovra-packages.XXXXXX)
started=() # every process this test started or found under its installations
failures=0
deb_installed=0

cleanup() {
  local pid
  for pid in "${started[@]}"; do
    kill -KILL "$pid" 2>/dev/null
  done
  if ((deb_installed)); then
    "${sudo_cmd[@]}" apt-get purge -y -qq -o DPkg::Lock::Timeout=300 tovra >/dev/null 2>&1
  fi
  rm -rf "$work"
}
trap cleanup EXIT

ok() { echo "  ok    $*"; }
bad() {
  echo "  FAIL  $*"
  failures=$((failures + 1))
}
expect() { # description command...: the command's output is shown only when it fails
  local what="$1"
  shift
  if "$@" >"$work/check.out" 2>&1; then
    ok "$what"
  else
    bad "$what"
    sed 's/^/        /' "$work/check.out"
  fi
}

wait_for() { # seconds command...: true once the command succeeds
  local end=$((SECONDS + $1))
  shift
  until "$@"; do
    ((SECONDS < end)) || return 1
    sleep 0.2
  done
}

# A user of this machine with a home of their own and no session bus: "${as_user[@]}" COMMAND.
new_home() { # path
  mkdir -p "$1/run"
  chmod 700 "$1/run"
  as_user=(env -i HOME="$1" USER="$(id -un)" PATH=/usr/local/bin:/usr/bin:/bin DISPLAY="$DISPLAY"
    XAUTHORITY="${XAUTHORITY:-}" XDG_RUNTIME_DIR="$1/run" WEBKIT_DISABLE_DMABUF_RENDERER=1
    DBUS_SESSION_BUS_ADDRESS=disabled:)
}

# Every path under a folder, one a line, sorted.
tree_of() { (cd "$1" && find . -mindepth 1 | sort); }

exe_of() { readlink "/proc/$1/exe" 2>/dev/null; }
children_of() { ps -o pid= --ppid "$1" 2>/dev/null | tr -d ' '; }

# The running shell whose executable is <app dir>/tovra.
shell_in() { # app dir
  local p
  for p in /proc/[0-9]*; do
    [[ "$(readlink "$p/exe" 2>/dev/null)" == "$1/tovra" ]] && echo "${p#/proc/}" && return 0
  done
  return 1
}

# Checks that the shell <pid> installed in <app dir> started its core through the keeper and
# that the core answers its health check; sets keeper_pid and core_pid.
check_core_started() { # label shell-pid app-dir home
  local label="$1" shell="$2" app="$3" home="$4" c port
  keeper_pid="" core_pid=""
  find_tree() {
    for c in $(children_of "$shell"); do
      [[ "$(exe_of "$c")" == "$app/tovra-keeper" ]] && keeper_pid=$c
    done
    [[ -n "$keeper_pid" ]] && core_pid=$(children_of "$keeper_pid" | head -n 1)
    [[ -n "$core_pid" ]]
  }
  if ! wait_for 60 find_tree; then
    bad "$label: the shell started its core through $app/tovra-keeper"
    return 1
  fi
  started+=("$keeper_pid" "$core_pid")
  ok "$label: the shell started its core through $app/tovra-keeper"
  local cmdline environ
  cmdline=$(tr '\0' '\n' <"/proc/$core_pid/cmdline")
  environ=$(tr '\0' '\n' <"/proc/$core_pid/environ")
  runs_installed_core() {
    [[ "$(exe_of "$core_pid")" == "$app/node" ]] &&
      grep -qxF "$app/core/devcore/dist/src/main.js" <<<"$cmdline"
  }
  expect "$label: the core is the installed one, on the bundled node" runs_installed_core
  expect "$label: the core was told where node is" grep -qxF "TOVRA_NODE_BINARY=$app/node" <<<"$environ"
  expect "$label: the core runs in the user's data folder" \
    test "$(readlink "/proc/$core_pid/cwd")" == "$home/.local/share/$app_id"
  port=$(grep -A1 -xF -- --port <<<"$cmdline" | tail -n 1)
  healthy() { [[ "$(curl -s -o /dev/null -w '%{http_code}' "http://127.0.0.1:$port/api/health")" == 200 ]]; }
  expect "$label: the core answers its health check on port $port" wait_for 60 healthy
  # The browser view of the installed core: its page, under the shell's policy plus its own origin.
  local policy
  policy=$(grep -v -e '^[[:space:]]*#' -e '^[[:space:]]*$' "$root/shell/src/app/content_security_policy.txt" |
    sed 's/^[[:space:]]*//; s/[[:space:]]*$//' | paste -sd ';' | sed 's/;/; /g')
  policy="$policy http://127.0.0.1:$port ws://127.0.0.1:$port"
  browser_view() {
    local headers
    headers=$(curl -s -D - -o /dev/null "http://127.0.0.1:$port/") || return 1
    head -n 1 <<<"$headers" | grep -q '^HTTP/1.1 200' &&
      grep -qixF "content-security-policy: $policy"$'\r' <<<"$headers" && return 0
    echo "expected policy: $policy"
    echo "$headers"
    return 1
  }
  expect "$label: the core's browser view answers 200 with the shell's policy" browser_view
  has_window() { xdotool search --onlyvisible --pid "$shell" --name '^Tovra$' >/dev/null 2>&1; }
  expect "$label: the shell shows its window" wait_for 30 has_window
  # Desktops match a window to its entry by class, and show the icon the theme gives it.
  window_is_the_app() {
    local w props
    for w in $(xdotool search --onlyvisible --pid "$shell" --name '^Tovra$'); do
      props=$(xprop -id "$w" WM_CLASS _NET_WM_ICON)
      grep -qF "\"$app_id\", \"$app_id\"" <<<"$props" &&
        grep -q 'Icon (48 x 48)' <<<"$props" && return 0
      grep -v '^[[:space:]]' <<<"$props" | cut -c1-120
    done
    return 1
  }
  expect "$label: the window carries the app's class and icon" wait_for 10 window_is_the_app
  return 0
}

# SIGKILL of the shell must end the keeper and the core's whole tree.
check_tree_ends_with_shell() { # label shell-pid
  local label="$1" shell="$2" tree
  tree="$keeper_pid $core_pid $(children_of "$core_pid" | tr '\n' ' ')"
  kill -KILL "$shell"
  gone() {
    local p
    for p in $shell $tree; do
      [[ -d /proc/$p && "$(awk '{ print $3 }' "/proc/$p/stat" 2>/dev/null)" != Z ]] && return 1
    done
    return 0
  }
  expect "$label: kill -9 of the shell ends the keeper and the core's tree" wait_for 10 gone
}

# Paths on the system named after the app, outside the temporary homes.
system_paths() {
  find /usr /etc /opt /var/lib -path /var/lib/apt -prune -o \
    \( -iname '*tovra*' -o -iname '*halvik*' \) -print 2>/dev/null | sort
}

validate_desktop_files() { # label share-dir
  expect "$1: desktop-file-validate accepts the desktop entry" \
    desktop-file-validate "$2/applications/$app_id.desktop"
  expect "$1: appstreamcli validate accepts the metainfo" \
    appstreamcli validate --no-net "$2/metainfo/$app_id.metainfo.xml"
  local size missing=""
  for size in 16x16 24x24 32x32 48x48 64x64 128x128 256x256 512x512; do
    [[ -s "$2/icons/hicolor/$size/apps/$app_id.png" ]] || missing+=" $size"
  done
  [[ -s "$2/icons/hicolor/scalable/apps/$app_id.svg" ]] || missing+=" scalable"
  expect "$1: the icon comes in every size${missing:+ (missing:$missing)}" test -z "$missing"
}

# --- The Debian package, installed for the whole system ----------------------------------------
test_debian_package() {
  echo "=== Debian package $(basename "$deb")"
  local depends
  depends=$(dpkg-deb -f "$deb" Depends)
  expect "deb: dependencies are computed from the binaries ($depends)" \
    grep -q 'libgtk-4-1.*libwebkitgtk-6.0-4' <<<"$depends"
  expect "deb: the description says it carries the development core" \
    grep -q 'development core' <<<"$(dpkg-deb -f "$deb" Description)"
  expect "deb: the maintainer has an e-mail address ($(dpkg-deb -f "$deb" Maintainer))" \
    grep -Eq '^[^<>]+ <[^@<>[:space:]]+@[^@<>[:space:]]+\.[a-z]+>$' <<<"$(dpkg-deb -f "$deb" Maintainer)"
  local doc="$work/deb-doc"
  mkdir -p "$doc"
  dpkg-deb --fsys-tarfile "$deb" | tar -x -C "$doc" ./usr/share/doc/tovra 2>/dev/null
  doc="$doc/usr/share/doc/tovra"
  expect "deb: the copyright file is in the machine-readable format and names its licenses" \
    awk 'NR == 1 && !/^Format: https:\/\/www.debian.org\/doc\/packaging-manuals\/copyright-format\/1.0\/$/ { exit 1 }
      /^Files: / { files++ } /^License: [^ ]/ && !/ or / { named[$2] = 1 }
      /^License: [^ ]+$/ && prev == "" { text[$2] = 1 } { prev = $0 }
      END { if (!files) exit 1; for (n in named) if (!(n in text)) { print "no text for " n; exit 1 } }' \
      "$doc/copyright"
  expect "deb: the copyright file lists the bundled web UI packages" \
    grep -qx 'Files: ui/node_modules/react/\*' "$doc/copyright"
  expect "deb: changelog.Debian.gz opens with this version and ends with the maintainer's line" \
    bash -c '[[ "$(zcat "$1" | head -1)" == "tovra ($2) "*"; urgency="* ]] &&
      zcat "$1" | grep -Eq "^ -- .+ <.+@.+>  [A-Z][a-z]{2}, [0-9]{2} [A-Z][a-z]{2} [0-9]{4} [0-9:]{8} [+-][0-9]{4}$"' \
      _ "$doc/changelog.Debian.gz" "$version"
  if dpkg-query -W -f='${Status}' tovra 2>/dev/null | grep -q 'install ok installed'; then
    bad "deb: a tovra package is already installed on this machine; not replacing it"
    return
  fi
  local before after home="$work/deb-home" app=/usr/lib/$app_id
  before=$(system_paths)
  deb_installed=1
  if ! "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends \
    -o DPkg::Lock::Timeout=300 "$deb" >"$work/apt-install.log" 2>&1; then
    bad "deb: installs"
    cat "$work/apt-install.log"
    return
  fi
  ok "deb: installs"
  validate_desktop_files deb /usr/share
  new_home "$home"
  expect "deb: tovra --version answers from PATH" \
    test "$("${as_user[@]}" tovra --version)" == "Tovra $app_version"

  (cd "$home" && exec "${as_user[@]}" tovra >"$work/deb-shell.log" 2>&1) &
  local shell=$!
  disown # its SIGKILL below is the point, not news
  started+=("$shell")
  # The subshell execs env, which execs the shell: the same pid.
  if wait_for 10 test "$(exe_of "$shell")" == "$app/tovra"; then
    check_core_started deb "$shell" "$app" "$home" && check_tree_ends_with_shell deb "$shell"
  else
    bad "deb: /usr/bin/tovra runs $app/tovra"
  fi

  "${sudo_cmd[@]}" apt-get purge -y -qq -o DPkg::Lock::Timeout=300 tovra >"$work/apt-purge.log" 2>&1 &&
    deb_installed=0
  expect "deb: uninstalls" test "$deb_installed" == 0
  after=$(system_paths)
  expect "deb: nothing of it is left on the system" test "$before" == "$after"
  [[ "$before" == "$after" ]] || diff <(echo "$before") <(echo "$after")
  expect "deb: the user's data stays" test -s "$home/.local/share/$app_id/devcore-state.json"
}

# --- The user installer, in a home whose path needs quoting in a desktop entry -----------------
test_user_installer() {
  echo "=== User installer $(basename "$run")"
  # (Not "%", which GLib refuses in a desktop entry's program path, nor "\", which node refuses
  # in a module's path.)
  local home="$work/user \$home \"q\"" app shell before installed
  app="$home/.local/lib/$app_id"
  new_home "$home"
  before=$(tree_of "$home")
  if ! "${as_user[@]}" "$run" --quiet -- --passive >"$work/user-install.log" 2>&1; then
    bad "user: installs"
    cat "$work/user-install.log"
    return
  fi
  ok "user: installs"
  installed=$(comm -13 <(echo "$before") <(tree_of "$home"))
  validate_desktop_files user "$home/.local/share"
  expect "user: ~/.local/bin/tovra leads to the installed shell" \
    test "$(readlink -f "$home/.local/bin/tovra")" == "$app/tovra"

  # Started the way a desktop starts it: from the entry's Exec line.
  (cd "$home" && "${as_user[@]}" gio launch "$home/.local/share/applications/$app_id.desktop") \
    >"$work/user-launch.log" 2>&1
  if wait_for 20 shell_in "$app" >/dev/null; then
    shell=$(shell_in "$app")
    started+=("$shell")
    check_core_started user "$shell" "$app" "$home" && check_tree_ends_with_shell user "$shell"
  else
    bad "user: the desktop entry starts the installed shell"
    cat "$work/user-launch.log"
  fi

  # The update hand-over: the updater starts the installer and exits; the installer waits for
  # that, replaces the app and starts it again with the arguments it was given.
  (cd "$home" && exec "${as_user[@]}" "$app/tovra" >/dev/null 2>&1) &
  shell=$!
  disown
  started+=("$shell")
  wait_for 10 test "$(exe_of "$shell")" == "$app/tovra"
  local status=0
  "${as_user[@]}" "$run" --quiet -- --passive >"$work/user-busy.log" 2>&1 || status=$?
  expect "user: a passive install refuses while Tovra runs" \
    grep -q 'Tovra is running' "$work/user-busy.log"
  expect "user: ... and says so with a failure status" test "$status" != 0
  "${as_user[@]}" "$run" --quiet -- --passive --update --restart --args --from-update \
    >"$work/user-update.log" 2>&1 &
  local installer=$!
  started+=("$installer")
  sleep 3
  expect "user: an update waits while the old shell runs" kill -0 "$installer"
  kill -TERM "$shell"
  status=0
  wait "$installer" || status=$?
  expect "user: the update completes once the old shell exited" test "$status" == 0
  restarted() {
    local p
    p=$(shell_in "$app") && [[ "$p" != "$shell" ]] &&
      grep -qxF -- --from-update <(tr '\0' '\n' <"/proc/$p/cmdline")
  }
  if wait_for 20 restarted; then
    shell=$(shell_in "$app")
    started+=("$shell")
    ok "user: the update starts Tovra again with the given arguments"
    check_core_started "user, updated" "$shell" "$app" "$home"
    kill -TERM "$shell"
    wait_for 20 test ! -d "/proc/$shell"
  else
    bad "user: the update starts Tovra again with the given arguments"
    cat "$work/user-update.log"
  fi

  if ! "${as_user[@]}" "$app/uninstall" --passive >"$work/user-uninstall.log" 2>&1; then
    bad "user: uninstalls"
    cat "$work/user-uninstall.log"
    return
  fi
  ok "user: uninstalls"
  # Of what the installer put there, only folders that now hold the user's data may stay.
  local left="" path
  while IFS= read -r path; do
    [[ -z "$path" ]] && continue
    if [[ -L "$home/$path" || -e "$home/$path" ]]; then
      [[ -d "$home/$path" && ! -L "$home/$path" && -n "$(ls -A "$home/$path")" ]] || left+=" $path"
    fi
  done <<<"$installed"
  expect "user: nothing it installed is left${left:+ (left:$left)}" test -z "$left"
  expect "user: the user's data stays" test -s "$home/.local/share/$app_id/devcore-state.json"
}

# Runs on this machine are one at a time: a second run would remove the first one's package.
exec 9>"/tmp/tovra-packages-test.lock"
flock 9
test_debian_package
test_user_installer
# The update hand-over's failures (a payload that cannot run or breaks half-way, an older version).
expect "user: failed updates bring the earlier version back" bash "$root/packaging/test-user-install.sh"

echo
if ((failures)); then
  echo "packages: $failures check(s) failed"
  exit 1
fi
echo "packages: all checks passed"
