#!/bin/sh
# Runs a test program against a keyring of its own: a private session bus, a throwaway home and runtime
# directory, and a gnome-keyring daemon unlocked with a random password that only ever travels through a pipe.
# Usage: with-private-keyring.sh PROGRAM [ARGUMENTS...]
set -eu

if [ "${1:-}" != "--inside-session" ]; then
    [ $# -ge 1 ] || { echo "usage: $0 PROGRAM [ARGUMENTS...]" >&2; exit 2; }
    scratch=$(mktemp -d "${TMPDIR:-/tmp}/tarnel-keyring.XXXXXX")
    trap 'rm -rf "$scratch"' EXIT
    trap 'exit 130' INT TERM
    mkdir -m 700 "$scratch/home" "$scratch/run"
    export HOME="$scratch/home" XDG_RUNTIME_DIR="$scratch/run"
    export XDG_DATA_HOME="$HOME/.local/share" XDG_CONFIG_HOME="$HOME/.config" XDG_CACHE_HOME="$HOME/.cache"
    # Nothing of the caller's desktop session may leak in: no KWallet choice, no outer keyring or bus.
    unset XDG_CURRENT_DESKTOP KDE_FULL_SESSION KDE_SESSION_VERSION DESKTOP_SESSION GNOME_KEYRING_CONTROL \
        SSH_AUTH_SOCK DBUS_SESSION_BUS_ADDRESS 2>/dev/null || true
    export TARNEL_PRIVATE_KEYRING="$scratch"
    status=0
    dbus-run-session -- sh "$0" --inside-session "$@" || status=$?
    exit $status
fi
shift

log="$XDG_RUNTIME_DIR/keyring.log"
head -c 32 /dev/urandom | base64 | gnome-keyring-daemon --foreground --unlock --components=secrets >"$log" 2>&1 &
daemon=$!

# Wait until the unlocked daemon owns the Secret Service name; asking for it earlier would let the bus
# start a second, locked daemon.
tries=0
until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true'; do
    tries=$((tries + 1))
    if [ "$tries" -gt 400 ] || ! kill -0 "$daemon" 2>/dev/null; then
        echo "The private keyring did not start:" >&2
        cat "$log" >&2
        kill "$daemon" 2>/dev/null || true
        exit 1
    fi
    sleep 0.05
done

status=0
"$@" || status=$?
kill "$daemon" 2>/dev/null || true
wait "$daemon" 2>/dev/null || true
exit $status
