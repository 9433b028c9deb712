#!/usr/bin/env python3
"""Recomputes a lesson bundle's two digests and every node id with Python's own json and
hashlib, and prints "ok" with the counts, or the first disagreement. Bundles hold no
floating-point numbers, so json.dumps with sorted keys is the canonical text there."""
import hashlib
import json
import sys


def canonical(value):
    return json.dumps(value, sort_keys=True, separators=(",", ":"), ensure_ascii=False).encode("utf-8")


def key(fen):
    fields = fen.split()
    return " ".join(fields[:2]) if len(fields) >= 2 else ""


def main(path):
    with open(path, encoding="utf-8") as f:
        doc = json.load(f)
    man, tree, timeline = doc["manifest"], doc["tree"], doc["timeline"]
    if hashlib.sha256(canonical(tree)).hexdigest() != man["tree_sha256"]:
        return "tree digest differs"
    if hashlib.sha256(canonical(timeline)).hexdigest() != man["timeline_sha256"]:
        return "timeline digest differs"
    paths = {}
    for r in tree["roots"]:
        paths[r["node_id"]] = (r["fen"], [])
        want = "n" + hashlib.sha256((key(r["fen"]) + "|").encode()).hexdigest()[:16]
        if want != r["node_id"]:
            return "root id differs: " + r["node_id"]
    for n in tree["nodes"]:
        root_fen, path = paths[n["parent_id"]]
        path = path + [n["uci"]]
        text = key(root_fen) + "|" + " ".join(path)
        want = "n" + hashlib.sha256(text.encode()).hexdigest()[:16]
        if want != n["node_id"]:
            return "node id differs: " + n["node_id"]
        paths[n["node_id"]] = (root_fen, path)
    return "ok %d %d" % (len(paths), len(timeline["events"]))


if __name__ == "__main__":
    print(main(sys.argv[1]))
