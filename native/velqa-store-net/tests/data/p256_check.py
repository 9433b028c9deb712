#!/usr/bin/env python3
"""Checks the device keys from outside the program, with python3-cryptography.

p256_check.py peer SCALAR_HEX            -> the peer's uncompressed public key (hex)
p256_check.py check SIGN_PUB MSG SIG WRAP SCALAR_HEX
    verifies SIG (r||s) over MSG with SIGN_PUB and prints the ECDH secret of the peer
    (SCALAR_HEX) with WRAP; exit 1 when the signature does not verify.
"""
import sys

from cryptography.exceptions import InvalidSignature
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec, utils


def peer(scalar_hex):
    return ec.derive_private_key(int(scalar_hex, 16), ec.SECP256R1())


def main():
    if sys.argv[1] == "peer":
        key = peer(sys.argv[2]).public_key()
        print(key.public_bytes(serialization.Encoding.X962, serialization.PublicFormat.UncompressedPoint).hex())
        return 0
    sign_pub, msg, sig, wrap = (bytes.fromhex(a) for a in sys.argv[2:6])
    scalar = sys.argv[6]
    key = ec.EllipticCurvePublicKey.from_encoded_point(ec.SECP256R1(), sign_pub)
    der = utils.encode_dss_signature(int.from_bytes(sig[:32], "big"), int.from_bytes(sig[32:], "big"))
    try:
        key.verify(der, msg, ec.ECDSA(hashes.SHA256()))
    except InvalidSignature:
        print("bad signature")
        return 1
    wrap_key = ec.EllipticCurvePublicKey.from_encoded_point(ec.SECP256R1(), wrap)
    print(peer(scalar).exchange(ec.ECDH(), wrap_key).hex())
    return 0


if __name__ == "__main__":
    sys.exit(main())
