#!/usr/bin/env python3
"""Both device exchanges rebuilt from outside the program (python3-cryptography, nacl).

device_exchange_check.py peer SCALAR
    -> the service's ephemeral public key (hex) of the P-256 scalar
device_exchange_check.py enroll SCALAR SERVICE USER DEVICE SIGN WRAP LABEL CHALLENGE EXPIRES SIG PROOF
    -> the enrollment transcript ("register") written from its byte table (hex); exit 1 when
       the signature or the wrapping proof does not check
device_exchange_check.py link SCALAR SERVICE LINK DEVICE SIGN WRAP LABEL PLATFORM NONCE EXPIRES SIG PROOF
    -> the link transcript (hex); exit 1 as above
device_exchange_check.py refresh SCALAR SERVICE USER DEVICE SLOT EPOCH SIGN WRAP SOURCE CHALLENGE
                                 EXPIRES SIG PROOF NEXT ISSUED UNTIL NONCE
    -> the refresh transcript, then a receipt sealing NEXT to the wrapping key (hex, a line
       each); exit 1 as above
"""
import hashlib
import sys

import nacl.bindings
from cryptography.exceptions import InvalidSignature
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec, utils
from cryptography.hazmat.primitives.kdf.hkdf import HKDF

HEAD = b"tarsu-device-proof-v1\0"


def sha(b):
    return hashlib.sha256(b).digest()


def hkdf(secret, salt, info):
    return HKDF(algorithm=hashes.SHA256(), length=32, salt=salt, info=info).derive(secret)


def peer(scalar):
    return ec.derive_private_key(int(scalar, 16), ec.SECP256R1())


def public(key):
    return key.public_key().public_bytes(serialization.Encoding.X962, serialization.PublicFormat.UncompressedPoint)


def transcript(kind, service, user, challenge, digest, expires, eph):
    return HEAD + bytes([kind]) + sha(service) + user + challenge + digest + expires.to_bytes(8, "big") + eph


def check(sign, wrap, scalar, t, sig, proof):
    key = ec.EllipticCurvePublicKey.from_encoded_point(ec.SECP256R1(), sign)
    der = utils.encode_dss_signature(int.from_bytes(sig[:32], "big"), int.from_bytes(sig[32:], "big"))
    try:
        key.verify(der, t, ec.ECDSA(hashes.SHA256()))
    except InvalidSignature:
        sys.exit("bad signature")
    secret = peer(scalar).exchange(ec.ECDH(), ec.EllipticCurvePublicKey.from_encoded_point(ec.SECP256R1(), wrap))
    if hkdf(secret, sha(t), b"tarsu-device-wrap-proof-v1") != proof:
        sys.exit("bad wrapping proof")
    return secret


def main():
    a = sys.argv
    if a[1] == "peer":
        print(public(peer(a[2])).hex())
        return 0
    h = bytes.fromhex
    scalar, service, user, device = a[2], a[3].encode(), h(a[4]), h(a[5])
    eph = public(peer(scalar))
    if a[1] == "enroll":
        sign, wrap, label, challenge, expires, sig, proof = h(a[6]), h(a[7]), a[8].encode(), h(a[9]), int(a[10]), h(a[11]), h(a[12])
        request = b"tarsu-device-enrollment-v1\0" + b"\x01" + device + sign + wrap + len(label).to_bytes(2, "big") + label
        t = transcript(1, service, user, challenge, sha(request), expires, eph)
        check(sign, wrap, scalar, t, sig, proof)
        print(t.hex())
        return 0
    if a[1] == "link":
        sign, wrap, label, platform = h(a[6]), h(a[7]), a[8].encode(), a[9].encode()
        nonce, expires, sig, proof = h(a[10]), int(a[11]), h(a[12]), h(a[13])
        device_digest = sha(b"tarsu-device-enrollment-v1\0" + b"\x01" + device + sign + wrap +
                            len(label).to_bytes(2, "big") + label)
        request = b"tarsu-device-link-request-v1\0" + device_digest + bytes([len(platform)]) + platform
        t = transcript(6, service, user, nonce, sha(request), expires, eph)
        check(sign, wrap, scalar, t, sig, proof)
        print(t.hex())
        return 0
    slot, epoch, sign, wrap, source, challenge, expires = int(a[6]), int(a[7]), h(a[8]), h(a[9]), h(a[10]), h(a[11]), int(a[12])
    sig, proof, nxt, issued, until, nonce = h(a[13]), h(a[14]), h(a[15]), int(a[16]), int(a[17]), h(a[18])
    binding = b"\x01" + sha(service) + device + bytes([slot]) + epoch.to_bytes(8, "big") + sha(sign) + sha(wrap)
    request = b"tarsu-bound-refresh-request-v1\0" + source + binding
    t = transcript(4, service, user, challenge, sha(request), expires, eph)
    secret = check(sign, wrap, scalar, t, sig, proof)
    head = b"TRF1" + t + binding + source + sha(nxt) + issued.to_bytes(8, "big") + until.to_bytes(8, "big") + nonce
    key = hkdf(secret, sha(head), b"tarsu-bound-refresh-receipt-wrap-v1")
    sealed = nacl.bindings.crypto_aead_xchacha20poly1305_ietf_encrypt(nxt, head, nonce, key)
    print(t.hex())
    print((head + sealed).hex())
    return 0


if __name__ == "__main__":
    sys.exit(main())
