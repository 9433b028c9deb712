#!/usr/bin/python3
# Writes v2_library.tsb: a small version-2 container (nothing in this program writes
# version 2), built here independently of the C++ code: plain frames with zlib's CRC-32,
# JSON pages (object and array forms, a LargeValueV2 over one chunk) and JSON roots.
# Tree "records": a -> "v-a", ab -> the 22 bytes of the chunk, b -> "v-b", c -> the text
# {"length":"0"} (not a large value).
# Also v2_records.tsb and v2_records_folders.tsb: a small version-2 library of three JSON
# records (user keys in `extra`, one with `record_extra`, one trashed), their node trees with
# JSON node values, JSON postings (one current, one stale, one of a record that is gone), a
# stale query-index tree, and in the second file the older folder table in "settings"/"folders".
# Run from this folder: /usr/bin/python3 make_v2_fixture.py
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

def segentry(e):
    return varint(e["seg_id"]) + bytes([e["kind"]]) + varint(e["offset"]) + varint(e["frame_len"]) + \
        varint(e["aux_a"]) + varint(e["aux_b"])

def finish(path, roots, next_seg, next_game_ord=0, live=0, trashed=0):
    manifest = varint(1) + zigzag(1_700_000_000_000) + text("T2") + varint(next_seg) + varint(next_game_ord)
    manifest += varint(1) + varint(1) + varint(0) + varint(1) + segentry(roots) + varint(live) + varint(trashed)
    manifest += varint(0) + varint(0)
    m = frame(1, next_seg - 1, manifest)
    t = b"TSBTRAIL" + struct.pack("<QQII", 1, m["offset"], m["frame_len"], 0) + struct.pack("<Q", 0) + FILE_ID + bytes(4)
    data.extend(t + struct.pack("<I", zlib.crc32(t)))
    open(path, "wb").write(bytes(data))

chunk = frame(11, 1, b"chunk-bytes-0123456789")
large = js({"$tsb_value": [{"$tsb_blob": chunk}], "length": "22"})
leaf1 = frame(10, 2, js({"version": 2, "entries": [[hx(b"a"), hx(b"v-a")], [hx(b"ab"), hx(large)]], "children": []}))
leaf2 = frame(10, 3, js([2, [[hx(b"b"), hx(b"v-b")], [hx(b"c"), hx(b'{"length":"0"}')]], []]))
root = frame(10, 4, js({"version": 2, "entries": [], "children": [[hx(b"ab"), leaf1], [hx(b"c"), leaf2]]}))
roots = frame(12, 5, js({"version": 2, "trees": {"records": root}}))
finish("v2_library.tsb", roots, 7)

# --- a small version-2 library ----------------------------------------------------------

START = "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR w - - 0 1"

def game_id(n):
    return bytes([0x01, 0x8c, 0, 0, 0, 0, 0x70, 0, 0x80] + [0] * 6 + [n])

def id_text(b):
    h = b.hex()
    return f"{h[0:8]}-{h[8:12]}-{h[12:16]}-{h[16:20]}-{h[20:32]}"

def node(ordinal, parent, first_child, next_sibling, uci, comment=None):
    value = {"id": f"{ordinal + 1:08d}", "move_uci": uci, "children": []}
    if comment:
        value["comment_external"] = comment
    link = lambda v: None if v is None else str(v)
    return {"ordinal": str(ordinal), "parent": link(parent), "first_child": link(first_child),
            "next_sibling": link(next_sibling), "value": value, "diagnostics": []}

def leaf(seg, pairs):
    return frame(10, seg, js({"version": 2, "entries": [[hx(k), hx(v)] for k, v in sorted(pairs)], "children": []}))

def build_library(path, with_folders):
    data.clear()
    data.extend(header() + area())
    data.extend(bytes(4224 - len(data)))
    seg = 1
    records, order = [], []
    games = [("Ván một", "Lê Văn Hải", ["h2e2", "h9g7"], {"user.note": "của tôi", "tsb.suspect": True}, None, False),
             ("Ván hai", "Hồ Minh", ["b2e2", "b9c7"], {"x": 1}, {"own": "giữ"}, False),
             ("Ván ba", "Lê Văn Hải", ["h0g2"], {}, None, True)]
    for n, (title, red, moves, extra, record_extra, trashed) in enumerate(games):
        nodes = [node(0, None, 1, None, "", "Mở đầu")]
        for i, m in enumerate(moves):
            nodes.append(node(i + 1, i, i + 2 if i + 1 < len(moves) else None, None, m))
        tree = leaf(seg, [(struct.pack(">Q", x["ordinal"] and int(x["ordinal"])), js(x)) for x in nodes])
        seg += 1
        gid = game_id(n + 1)
        extra = dict(extra)
        extra["tsb.record_hash"] = f"{n + 1:032x}"
        rec = {"game_id": id_text(gid), "ordinal": str(n),
               "meta": {"title": title, "red": red, "black": "Đen", "event": "Giải", "result": "unknown",
                        "date": f"2020-0{n + 1}-01", "source_format": "tsm", "tags": [], "source_metadata": {}},
               "start_fen": START, "node_count": str(len(nodes)), "sources": [], "source_missing_legacy": True,
               "extra": extra, "$tsb_page": tree, "diagnostics": [], "folders": [1] if n == 0 else [],
               "trashed": trashed, "purged": False, "aliases": [], "modified_at": str(1000 + n), "revision": "1"}
        if record_extra is not None:
            rec["record_extra"] = record_extra
        records.append((gid, js(rec)))
        order.append((struct.pack(">Q", n), gid))
    # Postings: 12 key bytes of position and move, then the game id.
    pos = lambda n: bytes(range(12)) + game_id(n)
    postings = [(pos(1), js({"record_hash": f"{1:032x}", "game_id": id_text(game_id(1)), "is_var": True})),
                (pos(2), js({"record_hash": "ff" * 16, "game_id": id_text(game_id(2)), "is_var": False})),
                (pos(9), js({"record_hash": f"{9:032x}", "game_id": id_text(game_id(9)), "is_var": False}))]
    trees = {"records": leaf(seg, records), "record_order": leaf(seg + 1, order),
             "positions": leaf(seg + 2, postings), "names": leaf(seg + 3, [(b"stale", b"\x01")])}
    seg += 4
    if with_folders:
        folder = varint(1) + varint(1) + varint(0) + bytes([0]) + zigzag(0) + text("Gốc") + text("") + \
            struct.pack("<I", 0) + text("") + text("") + varint(0)
        trees["settings"] = leaf(seg, [(b"folders", folder)])
        seg += 1
    roots = frame(12, seg, js({"version": 2, "trees": trees}))
    finish(path, roots, seg + 2, next_game_ord=3, live=2, trashed=1)

build_library("v2_records.tsb", False)
build_library("v2_records_folders.tsb", True)
