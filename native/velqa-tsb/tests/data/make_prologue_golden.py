#!/usr/bin/python3
# Writes the golden prologues of new containers, built here independently of the C++ code:
# the splitmix64 stream of the tests' SeededEntropy (seed 7, clock 1,700,000,000,000 ms),
# UUID v7, header and key-slot area with zlib's CRC-32, Argon2id and XChaCha20-Poly1305
# from python3-nacl (libsodium). Run from this folder: /usr/bin/python3 make_prologue_golden.py
import struct, zlib
from nacl import bindings, pwhash

MASK = (1 << 64) - 1

class Seeded:
    def __init__(self, seed, clock):
        self.state, self.clock, self.buf = seed, clock, b""
    def word(self):
        self.state = (self.state + 0x9E3779B97F4A7C15) & MASK
        z = self.state
        z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & MASK
        z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & MASK
        return z ^ (z >> 31)
    def fill(self, n):
        while len(self.buf) < n:
            self.buf += struct.pack("<Q", self.word())
        out, self.buf = self.buf[:n], self.buf[n:]
        return out

def uuid7(e):
    b = bytearray(e.fill(16))
    b[0:6] = (e.clock & ((1 << 48) - 1)).to_bytes(6, "big")
    b[6] = (b[6] & 0x0F) | 0x70
    b[8] = (b[8] & 0x3F) | 0x80
    return bytes(b)

def header(version, flags, file_id, created):
    h = b"\x89TSB\r\n\x1a\n" + struct.pack("<HHIIHH", version, 0, 128, flags, flags & 1, 0)
    h += file_id + struct.pack("<QQQQ", created, 128, 2176, 4224) + bytes(52)
    return h + struct.pack("<I", zlib.crc32(h))

def area(slots, generation):
    a = b"TSLT" + struct.pack("<QH", generation, len(slots))
    for t, body in slots:
        a += struct.pack("<BBH", t, 0, len(body)) + body
    a += bytes(2044 - len(a))
    return a + struct.pack("<I", zlib.crc32(a))

LABEL = b"tsb-keyslot-1"

def prologue(password):
    e = Seeded(7, 1_700_000_000_000)
    fid = uuid7(e)
    created = e.clock
    if password is None:
        slots = [(0, b"")]
        flags = 0
    else:
        data_key = e.fill(32)
        salt, nonce = e.fill(16), e.fill(24)
        kek = pwhash.argon2id.kdf(32, password, salt, opslimit=3, memlimit=32768 * 1024)
        wrapped = bindings.crypto_aead_xchacha20poly1305_ietf_encrypt(data_key, LABEL + fid, nonce, kek)
        slots = [(2, struct.pack("<IIB", 32768, 3, 1) + salt + nonce + wrapped)]
        flags = 1
    p = header(3, flags, fid, created) + area(slots, 1)
    return p + bytes(4224 - len(p))

open("prologue_none.bin", "wb").write(prologue(None))
open("prologue_password.bin", "wb").write(prologue("mật khẩu".encode()))
