#!/bin/sh
# Installs every package the build and the tests need on Debian 12.
# This is the one place that lists them; add new ones here, one per line.
set -eu

PACKAGES='
    build-essential
    cmake
    ninja-build
    pkg-config
    git
    ca-certificates
    libssl-dev
    openssl
    libboost-dev
    libboost-filesystem-dev
    libboost-system-dev
    libboost-regex-dev
    libboost-program-options-dev
    libboost-date-time-dev
    nlohmann-json3-dev
    libpam0g-dev
    libpam-modules
    libpam-runtime
    libpam-wrapper
    pamtester
    libpam-p11
    p11-kit
    libp11-kit-dev
    softhsm2
    opensc
    acl
    sssd-common
    sssd-tools
    sssd-ldap
    sssd-krb5
    libpam-sss
    libnss-sss
    slapd
    ldap-utils
    krb5-pkinit
    krb5-user
    krb5-kdc
    krb5-admin-server
    libkrb5-dev
    libgtest-dev
    libgmock-dev
    libbenchmark-dev
    gettext
    locales
    util-linux
    mount
    passwd
    sudo
    iproute2
    dnsutils
    dnsmasq-base
    nettle-bin
    botan
    gnutls-bin
    libgcrypt20-dev
    nettle-dev
    libgnutls28-dev
    xvfb
    xserver-xephyr
    xauth
    dbus
    systemd
    lightdm
    desktop-file-utils
    clang-16
    libclang-rt-16-dev
    llvm-16
    qtbase5-dev
    libqt5svg5-dev
    fonts-roboto-unhinted
    x11-xkb-utils
    xkb-data
    xdotool
    x11-utils
    x11-xserver-utils
    libqt5x11extras5-dev
    libsm-dev
    libice-dev
    imagemagick
    xz-utils
    bzip2
    zip
    unzip
    python3
'
export DEBIAN_FRONTEND=noninteractive
# Nothing to do when every package is there already (the test command runs
# this too, and should not need the network then).
missing=
for package in $PACKAGES; do
    dpkg-query -W -f='${db:Status-Abbrev}' "$package" 2>/dev/null | grep -q '^ii' \
        || missing="$missing $package"
done
[ -z "$missing" ] && exit 0

apt-get update -q
# shellcheck disable=SC2086
apt-get install -y -q --no-install-recommends $PACKAGES
