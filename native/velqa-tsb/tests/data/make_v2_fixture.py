#!/usr/bin/python3
# Writes v2_library.tsb: a small version-2 container (nothing in this program writes
# version 2), built here independently of the C++ code: plain frames with zlib's CRC-32,
# JSON pages (object and array forms, a LargeValueV2 over one chunk) and JSON roots.
# Tree "records": a -> "v-a", ab -> the 22 bytes of the chunk, b -> "v-b", c -> the text
# {"length":"0"} (not a large value). Run from this folder: /usr/bin/python3 make_v2_fixture.py
import json, struct, zlib

FILE_ID = bytes(range(0x10, 0x20))

def header():
    h = b"\x89TSB\r\n\x1a\n" + struct.pack("<HHIIHH", 2, 0, 128, 0, 0, 0)
    h += FILE_ID + struct.pack("<QQQQ", 1_700_000_000_000, 128, 2176, 4224) + bytes(52)
    return h + struct.pack("<I", zlib.crc32(h))

def area():
    a = b"TSLT" + struct.pack("<QH", 1, 1) + struct.pack("<BBH", 0, 0, 0)
    a += bytes(2044 - len(a))
    return a + struct.pack("<I", zlib.crc32(a))

def varint(n):
    out = b""
    while True:
        b = n & 0x7F
        n >>= 7
        if n:
            out += bytes([b | 0x80])
        else:
            return out + bytes([b])

def zigzag(n):
    return varint((n << 1) ^ (n >> 63))

def text(s):
    b = s.encode()
    return varint(len(b)) + b

data = bytearray(header() + area())
data += bytes(4224 - len(data))

def frame(kind, seg_id, payload):
    f = b"TSEG" + struct.pack("<BBHQII", kind, 0, 0, seg_id, len(payload), len(payload)) + bytes(24) + payload
    f += struct.pack("<I", zlib.crc32(f))
    at = len(data)
    data.extend(f)
    return {"seg_id": seg_id, "kind": kind, "offset": at, "frame_len": len(f), "aux_a": len(f), "aux_b": 0}

def hx(b):
    return b.hex()

def js(v):
    return json.dumps(v, separators=(",", ":")).encode()

chunk = frame(11, 1, b"chunk-bytes-0123456789")
large = js({"$tsb_value": [{"$tsb_blob": chunk}], "length": "22"})
leaf1 = frame(10, 2, js({"version": 2, "entries": [[hx(b"a"), hx(b"v-a")], [hx(b"ab"), hx(large)]], "children": []}))
leaf2 = frame(10, 3, js([2, [[hx(b"b"), hx(b"v-b")], [hx(b"c"), hx(b'{"length":"0"}')]], []]))
root = frame(10, 4, js({"version": 2, "entries": [], "children": [[hx(b"ab"), leaf1], [hx(b"c"), leaf2]]}))
roots = frame(12, 5, js({"version": 2, "trees": {"records": root}}))

def segentry(e):
    return varint(e["seg_id"]) + bytes([e["kind"]]) + varint(e["offset"]) + varint(e["frame_len"]) + \
        varint(e["aux_a"]) + varint(e["aux_b"])

manifest = varint(1) + zigzag(1_700_000_000_000) + text("T2") + varint(7) + varint(0) + varint(1) + varint(1)
manifest += varint(0) + varint(1) + segentry(roots) + varint(0) + varint(0) + varint(0) + varint(0)
m = frame(1, 6, manifest)
t = b"TSBTRAIL" + struct.pack("<QQII", 1, m["offset"], m["frame_len"], 0) + struct.pack("<Q", 0) + FILE_ID + bytes(4)
data += t + struct.pack("<I", zlib.crc32(t))
open("v2_library.tsb", "wb").write(bytes(data))
