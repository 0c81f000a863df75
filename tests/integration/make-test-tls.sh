#!/usr/bin/env bash
# Makes a throw-away test CA and a server certificate for 127.0.0.1 (by IP, no host name) in the given
# folder: ca.pem, server.pem, server.key. Only the tests' own clients trust this CA.
set -euo pipefail
out=${1:?usage: make-test-tls.sh OUTDIR}
mkdir -p "$out"
cd "$out"
rm -f ca.pem ca.key server.pem server.key server.csr server.ext ca.srl
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Wavorly test CA" \
    -keyout ca.key -out ca.pem -addext "basicConstraints=critical,CA:TRUE" \
    -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
openssl req -newkey rsa:2048 -nodes -subj "/CN=127.0.0.1" -keyout server.key -out server.csr 2>/dev/null
printf '%s\n' "basicConstraints=CA:FALSE" "keyUsage=critical,digitalSignature,keyEncipherment" \
    "extendedKeyUsage=serverAuth" "subjectAltName=IP:127.0.0.1" > server.ext
openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -extfile server.ext \
    -out server.pem 2>/dev/null
# The CA's key has done its work; nothing can sign with it after this run.
rm -f ca.key ca.srl server.csr server.ext
echo "test TLS material in $out"
