#!/usr/bin/env bash
# Makes what the update tests sign and serve with, fresh for every run, into the folder $1:
#   ca.pem                      a certificate authority of the tests' own
#   server.pem, server.key      a certificate for 127.0.0.1 and localhost issued by it
#   release.pub, release.key    the minisign key pair the tests' shell trusts (no password)
#   other.pub, other.key        a second minisign key pair that it does not trust
set -euo pipefail
out="$1"
mkdir -p "$out"
cd "$out"

openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 \
  -subj "/CN=Tovra update tests CA" -keyout ca.key -out ca.pem \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign" \
  2>/dev/null
openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
  -subj "/CN=localhost" -keyout server.key -out server.csr 2>/dev/null
printf '%s\n' "subjectAltName=IP:127.0.0.1,DNS:localhost" \
  "extendedKeyUsage=serverAuth" "basicConstraints=CA:FALSE" >server.ext
openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 \
  -extfile server.ext -out server.pem 2>/dev/null
rm -f server.csr server.ext ca.srl

for name in release other; do
  minisign -G -W -f -p "$name.pub" -s "$name.key" >/dev/null
done
