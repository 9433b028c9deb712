#!/usr/bin/env python3
"""Rebuilds device proof transcripts and wrapping proofs with hashlib and hmac alone.

Arguments: kind (register, replace or link) and hex fields name=value; prints the
transcript and the wrapping proof as hex, one per line."""
import hashlib
import hmac
import sys


def hkdf_sha256(ikm, salt, info, length):
    prk = hmac.new(salt, ikm, hashlib.sha256).digest()
    out, block, i = b"", b"", 1
    while len(out) < length:
        block = hmac.new(prk, block + info + bytes([i]), hashlib.sha256).digest()
        out += block
        i += 1
    return out[:length]


def main():
    kind = sys.argv[1]
    f = {k: bytes.fromhex(v) for k, v in (a.split("=", 1) for a in sys.argv[2:])}
    label = f["label"]
    op = 2 if kind == "replace" else 1
    msg = b"tarsu-device-enrollment-v1\0" + bytes([op]) + f["device_id"] + f["signing"] + f["wrapping"]
    msg += len(label).to_bytes(2, "big") + label
    if kind == "replace":
        msg += f["old_device_id"] + f["old_epoch"]
    context = hashlib.sha256(msg).digest()
    if kind == "link":
        platform = f["platform"]
        context = hashlib.sha256(b"tarsu-device-link-request-v1\0" + context + bytes([len(platform)]) + platform).digest()
    code = {"register": 1, "replace": 2, "link": 6}[kind]
    t = b"tarsu-device-proof-v1\0" + bytes([code]) + f["service"] + f["binding"] + f["challenge"] + context
    t += f["expires"] + f["ephemeral"]
    assert len(t) == 208
    proof = hkdf_sha256(f["secret"], hashlib.sha256(t).digest(), b"tarsu-device-wrap-proof-v1", 32)
    print(t.hex())
    print(proof.hex())


main()
