#!/bin/sh
# Makes the files of the test domain KESTRIX.TEST on this host (inside the
# test sandbox: /etc and /var are its overlays): host names, a certificate
# authority with the KDC's PKINIT certificate, the KDC's database with the
# users', the administrator's and the host's principals and the host's
# keytab, the directory's database, and the host's krb5.conf and sssd.conf
# as a joined host has them. The daemons are started by the tests.
#
# Usage: make-domain.sh STATE-DIRECTORY
set -eu

here=$(cd "$(dirname "$0")" && pwd)
state=${1:?usage: make-domain.sh STATE-DIRECTORY}
if [ "${KESTRIX_SANDBOX:-}" != 1 ]; then
    echo "make-domain.sh: run it inside tests/sandbox/kestrix-sandbox" >&2
    exit 1
fi
realm=KESTRIX.TEST
# Test secrets of a throw-away domain.
master_password=Kdc-Master-Test-1
admin_password=Admin-Test-Pass-1
user_password=User-Test-Pass-1

# Runs the command with its output kept aside, shown only when it fails.
quiet() {
    "$@" >"$state/step.log" 2>&1 || { cat "$state/step.log" >&2; echo "make-domain.sh: $1 failed" >&2; exit 1; }
}

rm -rf "$state"
mkdir -p "$state/ca/issued" "$state/ldap" "$state/kdc"
chmod 0700 "$state"

# Names: every service of the domain on the loopback.
printf '127.0.0.1 localhost\n127.0.0.1 host.kestrix.test host\n127.0.0.1 kdc.kestrix.test ldap.kestrix.test\n' >/etc/hosts
cat >/etc/nsswitch.conf <<NSS
passwd:         files sss
group:          files sss
shadow:         files sss
hosts:          files
services:       files
netgroup:       files
NSS

# The certificate authority and the KDC's certificate.
ca=$state/ca
export KESTRIX_CA_DIR="$ca" KESTRIX_PRINCIPAL_NAME=none KESTRIX_PRINCIPAL_REALM=$realm
: >"$ca/index.txt"
echo 1000 >"$ca/serial"
echo 1000 >"$ca/crlnumber"
quiet openssl req -config "$here/ca.cnf" -new -x509 -newkey rsa:2048 -nodes -days 3650 \
    -extensions ca_ext -keyout "$ca/ca.key" -out "$ca/ca.pem"
# A second authority the host does not trust, for foreign certificates.
other=$state/other-ca
mkdir -p "$other/issued"
: >"$other/index.txt"
echo 1000 >"$other/serial"
quiet openssl req -new -x509 -newkey rsa:2048 -nodes -days 3650 -subj "/CN=Kestrix Other CA" \
    -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign \
    -keyout "$other/ca.key" -out "$other/ca.pem"
quiet openssl req -new -newkey rsa:2048 -nodes -subj "/CN=kdc.kestrix.test" \
    -keyout "$state/kdc/kdc.key" -out "$state/kdc/kdc.csr"
quiet openssl ca -batch -config "$here/ca.cnf" -extfile "$here/ca.cnf" -extensions kdc_ext \
    -in "$state/kdc/kdc.csr" -out "$state/kdc/kdc.pem" -notext

# Kerberos: the host's client settings, the KDC's and its database.
cat >/etc/krb5.conf <<KRB5
[libdefaults]
    default_realm = $realm
    dns_lookup_kdc = false
    dns_lookup_realm = false
    rdns = false

[realms]
    $realm = {
        kdc = kdc.kestrix.test
        admin_server = kdc.kestrix.test
    }

[domain_realm]
    .kestrix.test = $realm
    kestrix.test = $realm
KRB5
mkdir -p /etc/krb5kdc
cat >/etc/krb5kdc/kdc.conf <<KDC
[kdcdefaults]
    kdc_listen = 127.0.0.1:88
    kdc_tcp_listen = 127.0.0.1:88

[realms]
    $realm = {
        database_name = $state/kdc/principal
        key_stash_file = $state/kdc/stash
        acl_file = /etc/krb5kdc/kadm5.acl
        kadmind_listen = 127.0.0.1:749
        kpasswd_listen = 127.0.0.1:464
        max_life = 10h 0m 0s
        pkinit_identity = FILE:$state/kdc/kdc.pem,$state/kdc/kdc.key
        pkinit_anchors = FILE:$ca/ca.pem
        pkinit_revoke = FILE:$ca/ca.crl
        pkinit_allow_upn = false
    }

[logging]
    kdc = STDERR
    admin_server = STDERR
KDC
echo "admin@$realm *" >/etc/krb5kdc/kadm5.acl
quiet kdb5_util create -s -r "$realm" -P "$master_password"
quiet kadmin.local -q "addprinc -pw $admin_password admin"
for user in alice bob; do
    quiet kadmin.local -q "addprinc +requires_preauth -pw $user_password $user"
done
quiet kadmin.local -q "addprinc -randkey host/host.kestrix.test"
rm -f /etc/krb5.keytab
quiet kadmin.local -q "ktadd -k /etc/krb5.keytab host/host.kestrix.test"
quiet openssl ca -batch -config "$here/ca.cnf" -gencrl -out "$ca/ca.crl"

# The directory.
sed "s|@STATE@|$state|g" "$here/slapd.conf.in" >"$state/slapd.conf"
quiet slapadd -q -f "$state/slapd.conf" -l "$here/directory.ldif"

# sssd as on a host joined to the domain.
mkdir -p /etc/sssd/conf.d
rm -f /etc/sssd/conf.d/*.conf
cat >/etc/sssd/sssd.conf <<SSSD
[sssd]
services = nss, pam
domains = kestrix.test

[domain/kestrix.test]
id_provider = ldap
auth_provider = krb5
chpass_provider = krb5
ldap_uri = ldap://ldap.kestrix.test
ldap_search_base = dc=kestrix,dc=test
ldap_user_certificate = userCertificate;binary
krb5_server = kdc.kestrix.test
krb5_kpasswd = kdc.kestrix.test
krb5_realm = $realm
krb5_validate = true
krb5_keytab = /etc/krb5.keytab
krb5_ccachedir = /tmp
krb5_ccname_template = FILE:/tmp/krb5cc_%U

# OpenLDAP cannot match a whole certificate against userCertificate (its
# equality rule takes a serial number and issuer), so the certificates of
# the domain's CA are mapped by the principal in their subject alternative
# name to the user that holds a certificate.
[certmap/kestrix.test/kestrix-test-ca]
matchrule = <ISSUER>^CN=Kestrix Test Domain CA$
maprule = (&(objectClass=posixAccount)(uid={subject_principal.short_name})(userCertificate;binary=*))
SSSD
chmod 0600 /etc/sssd/sssd.conf
# Nothing of an earlier run in sssd's caches.
rm -rf /var/lib/sss/db/* /var/lib/sss/mc/* /var/lib/sss/pipes/*.pid 2>/dev/null || true
