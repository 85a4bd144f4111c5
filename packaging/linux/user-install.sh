#!/bin/sh
# Installs Tovra for the current user, or removes it again.
#
# The self-extracting installer runs this from the unpacked payload (its working folder); the
# installed copy at ~/.local/lib/com.halvik.tovra/uninstall removes the installation.
#
#   tovra-<version>-linux-x86_64.run [-- OPTIONS]
#   ~/.local/lib/com.halvik.tovra/uninstall [--passive]
#
# The whole script is read before it acts (main runs on the last line), so the uninstaller may
# remove its own file.
set -eu

app_id=com.halvik.tovra

usage() {
  cat <<EOF
Installs Tovra for you alone, under ~/.local, with its own entry in your applications menu.
Nothing outside your home folder changes; no administrator rights are needed.

Options (after "--" when given to the self-extracting installer):
  --passive       ask nothing
  --update        replace the installation that is running now: wait until Tovra has
                  exited instead of asking to close it
  --restart       start Tovra when done, with the arguments given after --args
  --args ARG...   arguments for the restarted Tovra (the rest of the command line)
  --report FILE   with --update: if the update fails, write the reason to FILE and start
                  the Tovra that handed over again
  --previous PATH with --update: the Tovra to start again when the update fails
  --downloaded FILE
                  the downloaded installer, removed once this has run, whatever the outcome
  --uninstall     remove the installation; your data and settings stay
  --help          show this help
EOF
}

say() { printf '%s\n' "$*"; }
fail() {
  reason=$*
  printf 'Tovra installer: %s\n' "$*" >&2
  exit 1
}

# Each argument in single quotes, for eval to give back as they were.
quoted_args() {
  for arg in "$@"; do
    printf "'%s' " "$(printf '%s' "$arg" | sed "s/'/'\\\\''/g")"
  done
}

# "MAJOR.MINOR.PATCH[-PRE][+BUILD]" ordered as the updater orders them: build metadata takes no
# part, a pre-release comes before its release, pre-release parts compare numbers by value and
# other parts by ASCII. Prints -1, 0 or 1 for $1 against $2.
compare_versions() {
  LC_ALL=C awk -v a="$1" -v b="$2" '
    function numeric(s) { return s ~ /^[0-9]+$/ }
    function cmp_part(x, y) {
      if (numeric(x) && numeric(y)) {
        if (length(x) != length(y)) return length(x) < length(y) ? -1 : 1
        return x < y ? -1 : (x > y ? 1 : 0)
      }
      if (numeric(x) != numeric(y)) return numeric(x) ? -1 : 1
      return x < y ? -1 : (x > y ? 1 : 0)
    }
    BEGIN {
      sub(/\+.*/, "", a); sub(/\+.*/, "", b)
      pa = index(a, "-") ? substr(a, index(a, "-") + 1) : ""
      pb = index(b, "-") ? substr(b, index(b, "-") + 1) : ""
      ca = index(a, "-") ? substr(a, 1, index(a, "-") - 1) : a
      cb = index(b, "-") ? substr(b, 1, index(b, "-") - 1) : b
      na = split(ca, x, "."); nb = split(cb, y, ".")
      for (i = 1; i <= 3; i++) { c = cmp_part(x[i] + 0 "", y[i] + 0 ""); if (c) { print c; exit } }
      if (pa == "" || pb == "") { print (pa == "" && pb == "") ? 0 : (pa == "" ? 1 : -1); exit }
      na = split(pa, x, "."); nb = split(pb, y, ".")
      for (i = 1; i <= na && i <= nb; i++) { c = cmp_part(x[i], y[i]); if (c) { print c; exit } }
      print na == nb ? 0 : (na < nb ? -1 : 1)
    }'
}

# Runs when the installer ends, however it ends. The downloaded installer goes in every case.
# An update that failed after the shell had handed over puts the earlier installation back,
# leaves its reason where the next start of Tovra shows it, and starts that Tovra again, so the
# user is never left without the app and without a word.
finish() {
  status=$?
  set +e
  if [ -n "$downloaded" ]; then
    rm -f "$downloaded"
    case "$(basename "$(dirname "$downloaded")")" in
      tovra-update-*) rmdir "$(dirname "$downloaded")" 2>/dev/null ;;
    esac
  fi
  [ -n "$new_manifest" ] && rm -f "$new_manifest" "$new_manifest.desktop"
  if [ "$status" -ne 0 ] && [ "$update" = 1 ] && [ "$committed" = 0 ]; then
    if [ -n "$app_dir" ]; then
      if [ ! -e "$app_dir" ] && [ -d "$app_dir.tovra-old" ]; then
        mv "$app_dir.tovra-old" "$app_dir"
      fi
      rm -rf "$app_dir.tovra-new"
    fi
    if [ -n "$report" ]; then
      mkdir -p "$(dirname "$report")" &&
        printf 'the installer stopped: %s\n' "${reason:-it failed while $step (exit status $status)}" \
          >"$report"
    fi
    if [ "$restart" = 1 ]; then
      again=$previous
      [ -x "$again" ] || again=${app_dir:+$app_dir/tovra}
      if [ -n "$again" ] && [ -x "$again" ]; then
        eval "set -- $restart_args"
        cd "${HOME:-/}" && setsid -f "$again" "$@" </dev/null >/dev/null 2>&1
      fi
    fi
  fi
  exit "$status"
}

absolute_or() {
  case "${1:-}" in /*) printf '%s' "$1" ;; *) printf '%s' "$2" ;; esac
}

# Desktop entries: Exec quotes its argument (escaping " ` $ \), the value itself escapes \ again,
# and % is doubled. TryExec is a plain string value.
desktop_exec_arg() {
  printf '"%s"' "$(printf '%s' "$1" | sed -e 's/\\/\\\\\\\\/g' -e 's/["`$]/\\\\&/g' -e 's/%/%%/g')"
}
desktop_string() {
  printf '%s' "$1" | sed -e 's/\\/\\\\/g'
}

# Process ids of shells started from the installation in $app_dir.
running_shells() {
  for exe in /proc/[0-9]*/exe; do
    target=$(readlink "$exe" 2>/dev/null) || continue
    case "$target" in
      "$app_dir/tovra" | "$app_dir/tovra (deleted)")
        pid=${exe#/proc/}
        printf '%s\n' "${pid%/exe}"
        ;;
    esac
  done
}

# Waits until no shell of this installation runs. An update waits for the shell that launched
# it to finish exiting; otherwise a person is asked to close the window, and a passive run
# gives up rather than replace files under a running app.
wait_until_closed() {
  [ -z "$(running_shells)" ] && return 0
  if [ "$update" = 1 ]; then
    tries=0
    while [ -n "$(running_shells)" ]; do
      tries=$((tries + 1))
      [ "$tries" -le 300 ] || fail "Tovra did not exit within 60 seconds; nothing was changed."
      sleep 0.2
    done
    return 0
  fi
  if [ "$passive" = 1 ] || ! [ -t 0 ]; then
    fail "Tovra is running. Close it and run the $1 again."
  fi
  say "Tovra is running. Close its window to continue (Ctrl+C stops the $1)."
  while [ -n "$(running_shells)" ]; do
    sleep 1
  done
}

confirm() {
  [ "$passive" = 1 ] && return 0
  [ -t 0 ] || return 0
  printf '%s [Y/n] ' "$1"
  read -r answer || answer=n
  case "$answer" in
    "" | y | Y | yes | Yes) return 0 ;;
    *) say "Nothing was changed."; exit 1 ;;
  esac
}

# mkdir -p that notes every folder it creates, so the uninstaller removes exactly those.
make_dirs() {
  case "$1" in
    /) return 0 ;;
  esac
  [ -d "$1" ] && return 0
  make_dirs "$(dirname "$1")"
  mkdir "$1"
  printf 'd %s\n' "$1" >>"$new_manifest"
}

# Puts one file in place through a temporary name, so no reader sees half of it.
place() { # source destination
  make_dirs "$(dirname "$2")"
  cp -P "$1" "$2.tovra-new"
  mv -f "$2.tovra-new" "$2"
  printf 'f %s\n' "$2" >>"$new_manifest"
}

install_tovra() {
  payload=$(pwd)
  [ -x "$payload/lib/$app_id/tovra" ] || fail "this installer holds no Tovra (run the .run file itself)."
  missing=$(ldd "$payload/lib/$app_id/tovra" 2>/dev/null | awk '/not found/ { print $1 }' | tr '\n' ' ')
  [ -z "$missing" ] || fail "Tovra needs libraries this system lacks: $missing"
  version=$("$payload/lib/$app_id/tovra" --version) || fail "this system cannot run Tovra."

  step="waiting for Tovra to exit"
  wait_until_closed installer

  # Never back to an older version: it may have the holes the newer one closed.
  step="comparing versions"
  if [ -x "$app_dir/tovra" ] && installed=$("$app_dir/tovra" --version 2>/dev/null); then
    if [ "$(compare_versions "${version#Tovra }" "${installed#Tovra }")" = -1 ]; then
      fail "$installed is installed, which is newer than $version; nothing was changed. To go back, remove it first with $app_dir/uninstall."
    fi
  fi
  confirm "Install $version for $(id -un) into $app_dir?"
  say "Installing $version into $app_dir"

  step="copying the new version"
  old_manifest=$app_dir/installed-files
  new_manifest=$(mktemp "${TMPDIR:-/tmp}/tovra-manifest.XXXXXX")
  # Folders an earlier installation created stay ours to remove.
  if [ -f "$old_manifest" ]; then
    grep '^d ' "$old_manifest" >>"$new_manifest" || true
  fi

  make_dirs "$(dirname "$app_dir")"
  rm -rf "$app_dir.tovra-new" "$app_dir.tovra-old"
  cp -R -P "$payload/lib/$app_id" "$app_dir.tovra-new"
  cp "$payload/install.sh" "$app_dir.tovra-new/uninstall"
  chmod 755 "$app_dir.tovra-new/uninstall"

  for file in "$payload"/share/icons/hicolor/*/apps/*; do
    rel=${file#"$payload/share/"}
    place "$file" "$data_home/$rel"
  done
  place "$payload/share/metainfo/$app_id.metainfo.xml" "$data_home/metainfo/$app_id.metainfo.xml"

  # The user's bin folder may not be on PATH, so the entry names the shell by its full path.
  entry="$new_manifest.desktop"
  exec_arg=$(desktop_exec_arg "$app_dir/tovra")
  try_exec=$(desktop_string "$app_dir/tovra")
  # Through the environment: awk -v would undo the escaping.
  EXEC_LINE="Exec=$exec_arg" TRY_LINE="TryExec=$try_exec" awk '
    /^Exec=/ { print ENVIRON["EXEC_LINE"]; next }
    /^TryExec=/ { print ENVIRON["TRY_LINE"]; next }
    { print }' "$payload/share/applications/$app_id.desktop" >"$entry"
  place "$entry" "$data_home/applications/$app_id.desktop"
  rm -f "$entry"

  # A tovra command of someone else's is left alone.
  if [ ! -e "$bin_dir/tovra" ] && [ ! -L "$bin_dir/tovra" ] ||
    [ "$(readlink "$bin_dir/tovra")" = "$app_dir/tovra" ]; then
    make_dirs "$bin_dir"
    ln -sfn "$app_dir/tovra" "$bin_dir/tovra.tovra-new"
    mv -f "$bin_dir/tovra.tovra-new" "$bin_dir/tovra"
    printf 'f %s\n' "$bin_dir/tovra" >>"$new_manifest"
    command_path=$bin_dir/tovra
  else
    command_path=$app_dir/tovra
  fi

  # Files of the earlier version that this one no longer has.
  if [ -f "$old_manifest" ]; then
    grep '^f ' "$old_manifest" | while IFS= read -r line; do
      grep -qxF "$line" "$new_manifest" || rm -f "${line#f }"
    done
  fi

  # Swap the whole folder at once; the manifest goes in last, so a folder without one is never
  # taken for a finished installation.
  step="putting the new version in place"
  cp "$new_manifest" "$app_dir.tovra-new/installed-files"
  if [ -e "$app_dir" ]; then
    mv "$app_dir" "$app_dir.tovra-old"
  fi
  mv "$app_dir.tovra-new" "$app_dir"
  committed=1
  rm -rf "$app_dir.tovra-old" || true

  if [ "$command_path" = "$bin_dir/tovra" ]; then
    case ":$PATH:" in
      *":$bin_dir:"*) command_path=tovra ;;
    esac
  fi
  say "Tovra is installed. Start it from your applications menu or with: $command_path"
  say "To remove it: $app_dir/uninstall"

  if [ "$restart" = 1 ]; then
    cd "$HOME"
    setsid -f "$app_dir/tovra" "$@" </dev/null >/dev/null 2>&1
  fi
}

uninstall_tovra() {
  manifest=$app_dir/installed-files
  [ -f "$manifest" ] || fail "no Tovra installation was found in $app_dir."

  wait_until_closed uninstaller
  confirm "Remove Tovra from $app_dir? Your data and settings stay."

  grep '^f ' "$manifest" | while IFS= read -r line; do
    rm -f "${line#f }"
  done
  dirs=$(grep '^d ' "$manifest" | sort -r) || true
  rm -rf "$app_dir"
  # Deepest first; a folder that holds anything else stays.
  printf '%s\n' "$dirs" | while IFS= read -r line; do
    if [ -n "$line" ]; then
      rmdir "${line#d }" 2>/dev/null || true
    fi
  done

  say "Tovra is removed. Your data in $data_home/$app_id and your settings in $config_home/$app_id were kept."
}

main() {
  passive=0 update=0 restart=0 mode=install
  report='' previous='' downloaded='' reason='' step=starting committed=0 app_dir='' new_manifest=''
  restart_args=''
  trap finish EXIT
  trap 'exit 130' INT TERM HUP
  [ "$(basename "$0")" = uninstall ] && mode=uninstall
  while [ $# -gt 0 ]; do
    case "$1" in
      --passive) passive=1 ;;
      --update) update=1 ;;
      --restart) restart=1 ;;
      --uninstall) mode=uninstall ;;
      --report | --previous | --downloaded)
        [ $# -ge 2 ] || fail "$1 needs a value"
        case "$1" in
          --report) report=$2 ;;
          --previous) previous=$2 ;;
          --downloaded) downloaded=$2 ;;
        esac
        shift
        ;;
      --args)
        shift
        break
        ;;
      --help | -h)
        usage
        exit 0
        ;;
      *)
        usage >&2
        fail "unknown option: $1"
        ;;
    esac
    shift
  done
  [ "$restart" = 1 ] || [ $# -eq 0 ] || fail "--args needs --restart"
  restart_args=$(quoted_args "$@")

  case "${HOME:-}" in
    /*) ;;
    *) fail "HOME must be an absolute path." ;;
  esac
  data_home=$(absolute_or "${XDG_DATA_HOME:-}" "$HOME/.local/share")
  config_home=$(absolute_or "${XDG_CONFIG_HOME:-}" "$HOME/.config")
  app_dir=$HOME/.local/lib/$app_id
  bin_dir=$HOME/.local/bin
  # The installed uninstaller removes the installation it belongs to.
  if [ "$(basename "$0")" = uninstall ]; then
    app_dir=$(CDPATH='' cd -- "$(dirname -- "$0")" && pwd)
    [ "$(basename "$app_dir")" = "$app_id" ] || fail "$0 is not inside a Tovra installation."
  fi

  if [ "$mode" = uninstall ]; then
    uninstall_tovra
  else
    install_tovra "$@"
  fi
}

main "$@"
exit
