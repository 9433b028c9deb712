#!/usr/bin/env bash
# keyring_session.sh PROGRAM [ARGS...]: runs PROGRAM in a session bus of its own with a Secret
# Service keyring of its own (gnome-keyring, unlocked with a test password, under a temporary
# HOME), and with DISPLAY at an X server of its own, so that a keyring prompt would show and
# wait instead of failing at once. Nothing of the caller's session is touched.
set -uo pipefail
tmp=$(mktemp -d) || exit 1
xvfb=
cleanup() {
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
export HOME="$tmp/home" XDG_RUNTIME_DIR="$tmp/run" XDG_DATA_HOME="$tmp/home/.local/share" XDG_CONFIG_HOME="$tmp/home/.config"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$HOME" "$XDG_RUNTIME_DIR"
unset DISPLAY
if command -v Xvfb >/dev/null; then
  mkfifo "$tmp/ready"
  Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp 3>"$tmp/ready" >/dev/null 2>&1 &
  xvfb=$!
  read -r num <"$tmp/ready" && export DISPLAY=":$num"
fi
dbus-run-session -- bash -c '
  printf "%s" "keyring-test-password" | gnome-keyring-daemon --unlock --components=secrets >/dev/null || exit 1
  "$@"' keyring-session "$@"
