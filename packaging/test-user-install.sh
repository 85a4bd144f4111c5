#!/usr/bin/env bash
# The user installer's update hand-over when things go wrong, with stand-in payloads (a tovra that
# answers --version and notes each start) so it runs in seconds, without packages or a display:
# a payload that cannot run, one that breaks half-way through copying, and an older version must
# each leave the earlier installation in place, start it again with the shell's arguments, leave
# the reason for the next start, and remove the downloaded installer; a good payload replaces it.
#
#   bash packaging/test-user-install.sh
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
app_id=com.halvik.tovra
work=$(mktemp -d /tmp/tovra-user-install.XXXXXX)
trap 'rm -rf "$work"' EXIT
failures=0
ok() { echo "  ok    $*"; }
bad() {
  echo "  FAIL  $*"
  failures=$((failures + 1))
}
check() { # description command...
  local what="$1"
  shift
  if "$@"; then ok "$what"; else bad "$what"; fi
}

# payload VERSION [broken-run|broken-copy]: a folder laid out as the self-extracting installer
# unpacks it.
payload() {
  local dir="$work/payload-$1-${2:-good}"
  rm -rf "$dir"
  mkdir -p "$dir/lib/$app_id" "$dir/share/icons/hicolor/64x64/apps" "$dir/share/applications" \
    "$dir/share/metainfo"
  if [[ "${2:-}" == broken-run ]]; then
    printf '#!/bin/sh\nexit 127\n' >"$dir/lib/$app_id/tovra"
  else
    cat >"$dir/lib/$app_id/tovra" <<SCRIPT
#!/bin/sh
if [ "\${1:-}" = --version ]; then echo "Tovra $1"; exit 0; fi
printf '%s\n' "$1 \$*" >>"\$HOME/started.log"
SCRIPT
  fi
  chmod 755 "$dir/lib/$app_id/tovra"
  echo icon >"$dir/share/icons/hicolor/64x64/apps/$app_id.png"
  printf '[Desktop Entry]\nName=Tovra\nExec=tovra\nTryExec=tovra\n' \
    >"$dir/share/applications/$app_id.desktop"
  [[ "${2:-}" == broken-copy ]] || echo '<component/>' >"$dir/share/metainfo/$app_id.metainfo.xml"
  cp "$root/packaging/linux/user-install.sh" "$dir/install.sh"
  echo "$dir"
}

# The restarted app is detached, so its note may come a moment later.
started_with() {
  local i
  for i in $(seq 50); do
    [[ "$(cat "$home/started.log" 2>/dev/null)" == "$1" ]] && return 0
    sleep 0.1
  done
  return 1
}

home="$work/home"
mkdir -p "$home"
as_user() { (cd "$1" && shift && env -i HOME="$home" PATH=/usr/bin:/bin sh ./install.sh "$@"); }
app="$home/.local/lib/$app_id"
note="$home/.cache/$app_id/update-failure.txt"

as_user "$(payload 3.1.0)" --passive >/dev/null 2>&1
check "the earlier version is installed" test "$("$app/tovra" --version)" == "Tovra 3.1.0"

# update PAYLOAD: the updater's hand-over, with a downloaded installer to remove.
update() {
  rm -f "$home/started.log" "$note"
  downloaded="$home/.cache/$app_id/updates/tovra-update-abc123/tovra-x-linux-x86_64.run"
  mkdir -p "$(dirname "$downloaded")"
  echo installer >"$downloaded"
  as_user "$1" --passive --update --restart --report "$note" --previous "$app/tovra" \
    --downloaded "$downloaded" --args --from-update "two words" >"$work/update.log" 2>&1
}

for case in "3.2.0 broken-run|this system cannot run Tovra." \
  "3.2.0 broken-copy|it failed while copying the new version" \
  "3.0.0 good|Tovra 3.1.0 is installed, which is newer than Tovra 3.0.0; nothing was changed"; do
  spec=${case%%|*}
  reason=${case#*|}
  update "$(payload ${spec% *} ${spec#* })"
  status=$?
  name="update to ${spec% *} (${spec#* })"
  check "$name: the installer reports failure" test "$status" -ne 0
  check "$name: the earlier version stays installed" test "$("$app/tovra" --version)" == "Tovra 3.1.0"
  check "$name: nothing half-installed is left" test ! -e "$app.tovra-new" -a ! -e "$app.tovra-old"
  check "$name: the earlier version starts again with the shell's arguments" \
    started_with "3.1.0 --from-update two words"
  check "$name: the reason waits for the next start" \
    grep -qF "the installer stopped: $reason" "$note"
  check "$name: the downloaded installer is gone" test ! -e "$(dirname "$downloaded")"
done

update "$(payload 3.2.0)"
check "a good update succeeds" test $? -eq 0
check "a good update installs the new version" test "$("$app/tovra" --version)" == "Tovra 3.2.0"
check "a good update starts the new version with the shell's arguments" \
  started_with "3.2.0 --from-update two words"
check "a good update leaves no reason behind" test ! -e "$note"
check "a good update removes the downloaded installer" test ! -e "$(dirname "$downloaded")"

if ((failures)); then
  echo "user installer: $failures failed"
  exit 1
fi
echo "user installer: all passed"
