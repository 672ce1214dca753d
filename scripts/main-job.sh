#!/bin/sh
# The suite's main job on one host, run by setup.sh inside the sandbox
# (tests/sandbox/kestrix-sandbox), so nothing outside it changes: the suite
# installed at its places, a test token, a local user registered for logon
# with a GOST certificate on the token, and that user's logon with the PIN
# through the rewritten PAM stacks. Each step is printed before it runs; the
# first failing step stops the job with its error.
#
# Usage: main-job.sh BUILD-DIRECTORY
set -eu

build=${1:?usage: main-job.sh BUILD-DIRECTORY}
if [ "${KESTRIX_SANDBOX:-}" != 1 ]; then
    echo "main-job.sh: run it inside tests/sandbox/kestrix-sandbox" >&2
    exit 1
fi

user=kxdemo
pin=12345678
certificate=/tmp/kxdemo-certificate.pem
state=/var/lib/kestrix-test-token
number=0
# Colours on a terminal only.
bold= red= green= reset=
if [ -t 1 ]; then
    bold=$(printf '\033[1m') red=$(printf '\033[31m') green=$(printf '\033[32m') reset=$(printf '\033[0m')
fi

step() {
    number=$((number + 1))
    printf '\n%s[%d] %s%s\n' "$bold" "$number" "$1" "$reset"
}

stop() {
    printf '%sThe main job stopped at step %d: %s%s\n' "$red" "$number" "$1" "$reset" | sed "s/$pin/<PIN>/g" >&2
    exit 1
}

# Prints the command (the PIN masked), runs it, and ends the job when it
# fails.
run() {
    printf '$ %s\n' "$*" | sed "s/$pin/<PIN>/g"
    "$@" || stop "\"$*\" failed"
}

log_server=
stop_log_server() {
    if [ -n "$log_server" ]; then
        kill "$log_server" 2>/dev/null || true
        wait "$log_server" 2>/dev/null || true
    fi
}
trap stop_log_server EXIT

step "Install the suite at its places"
run cmake --install "$build"

step "One test token module library with one token"
run "$build/tests/testtoken/kestrix-install-test-token" /opt/belmoco/kestrix/pkcs/libvondrel.so "$state"

step "A local user: $user"
userdel -f "$user" 2>/dev/null || true
# No home directory: /home is the host's own, outside the sandbox.
run useradd -M -U "$user"

step "Start kestrix-log"
printf '$ %s &\n' /opt/belmoco/kestrix/app/kestrix-log
/opt/belmoco/kestrix/app/kestrix-log &
log_server=$!
tries=0
while [ ! -S /run/kestrix/kestrix_log.socket ]; do
    tries=$((tries + 1))
    if [ "$tries" -gt 50 ] || ! kill -0 "$log_server" 2>/dev/null; then
        stop "kestrix-log did not open its socket"
    fi
    sleep 0.1
done

step "Configure the host for local logon, keeping the system's own screens"
run kestrix-cli configure --local --use-system-gui yes

step "A self-signed GOST R 34.10-2012 (256-bit) certificate of a new key pair on the token"
run kestrix-cli create-cert -a gost256 -s -p "$pin" -o "$certificate" --dn CN "$user"

step "Register $user for logon with the certificate"
run kestrix-cli setup-auth -l "$user" -c "$certificate" -p "$pin"

step "Log $user on through the rewritten PAM stack of login with the PIN"
printf '$ %s\n' "echo <PIN> | pamtester login $user authenticate acct_mgmt"
echo "$pin" | pamtester login "$user" authenticate acct_mgmt || stop "the logon failed"

step "The host's and the token's state"
run kestrix-cli info

step "The logon's lines in /var/log/kestrix.log"
# The collector writes each record as it comes; give the last one a moment.
sleep 0.5
run cat /var/log/kestrix.log

printf '\n%sThe main job finished: %s logged on with the token.%s\n' "$green" "$user" "$reset"
