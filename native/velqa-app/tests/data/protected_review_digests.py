# Recomputes the lesson review store's digests from the inputs in a cases file, with nothing
# but hashlib and json: prints "ok N" when all N cases agree, else the first that differs.
import hashlib
import json
import struct
import sys


def digest(label, parts):
    buf = label + b"\0"
    for p in parts:
        buf += struct.pack(">Q", len(p)) + p
    return hashlib.sha256(buf).hexdigest()


def compact(value, sort=False):
    # ensure_ascii=False escapes only '"', '\\' and the controls below 0x20, as our writer does.
    return json.dumps(value, ensure_ascii=False, separators=(",", ":"), sort_keys=sort)


def recipe_json(edition, learner_red, fingerprint):
    e = edition
    return compact({
        "edition": {
            "product_id": e["product_id"],
            "item_id": e["item_id"],
            "publication_revision": e["publication_revision"],
            "release_sha256": e["release_sha256"],
            "video": {"asset_id": e["video"]["asset_id"], "revision": e["video"]["revision"]},
            "bundle": {"asset_id": e["bundle"]["asset_id"], "revision": e["bundle"]["revision"]},
            "video_sha256": e["video_sha256"],
        },
        "learner_red": learner_red,
        "bundle_fingerprint": fingerprint,
    })


def recipe_id(scope, edition, learner_red, fingerprint):
    text = recipe_json(edition, learner_red, fingerprint)
    return digest(b"tarsu-protected-review-recipe-v1", [scope.encode(), text.encode()])


def bundle_model(doc):
    manifest, tree, timeline = doc["manifest"], doc["tree"], doc["timeline"]
    nodes = [{"id": r["node_id"], "parent": None, "uci": None, "fen": r["fen"], "mainline": True}
             for r in tree["roots"]]
    nodes += [{"id": n["node_id"], "parent": n["parent_id"], "uci": n["uci"], "fen": n["fen"],
               "mainline": n["mainline"]} for n in tree["nodes"]]
    events = []
    for e in sorted(timeline["events"], key=lambda e: (e["t_start_ms"], e["seq"])):
        kind = e["kind"]
        if kind == "move":
            payload = ["move", e["from_node_id"], e["node_id"], e["uci"]]
        elif kind == "reset":
            payload = ["reset", e.get("from_node_id"), e["node_id"]]
        elif kind == "arrow":
            payload = ["arrow", e["node_id"], e["uci"]]
        elif kind == "circle":
            payload = ["circle", e["node_id"], e["square"]]
        elif kind == "section":
            payload = ["section", e["section_id"], e["label"], e["title"]]
        else:
            payload = ["card", e["card"], e["covers_board"]]
        events.append([e["event_id"], e["seq"], e["t_start_ms"], e["t_end_ms"], payload])
    return {
        "lesson": manifest["lesson_key"],
        "revision": manifest["revision"],
        "video": manifest["video"]["sha256"],
        "duration": manifest["video"]["duration_ms"],
        "initial": timeline.get("initial_node_id"),
        "nodes": nodes,
        "events": events,
    }


def check(case):
    kind = case["kind"]
    if kind == "digest":
        return digest(bytes.fromhex(case["label"]), [bytes.fromhex(p) for p in case["parts"]]) == case["id"]
    if kind == "owner":
        return digest(b"tarsu-protected-review-owner-v1",
                      [case["namespace"].encode(), case["account"].encode()]) == case["id"]
    if kind == "recipe":
        return recipe_id(case["scope"], case["edition"], case["learner_red"], case["bundle_fingerprint"]) == case["id"]
    if kind == "card":
        card_id = digest(b"tarsu-protected-review-card-v1",
                         [case["scope"].encode(), case["recipe_id"].encode(), case["lesson_key"].encode()])
        key = "protected-review-v1:" + case["recipe_id"] + ":" + card_id
        return card_id == case["id"] and key == case["key"] and len(key.encode()) == 149
    if kind == "attempt":
        return digest(b"tarsu-protected-review-attempt-v1",
                      [case["scope"].encode(), case["recipe_id"].encode(), case["key"].encode(),
                       bytes.fromhex(case["nonce"])]) == case["id"]
    if kind == "bundle":
        model = compact(bundle_model(json.loads(case["document"])), sort=True)
        return digest(b"tarsu-protected-review-bundle-model-v1", [model.encode()]) == case["id"]
    if kind == "store":
        store = json.loads(case["text"])
        if list(store.keys()) != ["version", "scope", "recipes", "srs", "applied"]:
            return False
        for rid, r in store["recipes"].items():
            if recipe_id(store["scope"], r["edition"], r["learner_red"], r["bundle_fingerprint"]) != rid:
                return False
            if compact(r) != recipe_json(r["edition"], r["learner_red"], r["bundle_fingerprint"]):
                return False
        for key, card in store["srs"]["cards"].items():
            if card["id"] != key or len(key) != 149 or key[20:84] not in store["recipes"]:
                return False
        return len(store["applied"]) > 0
    return False


cases = json.load(open(sys.argv[1], encoding="utf-8"))
for i, case in enumerate(cases):
    if not check(case):
        print("case", i, "differs:", json.dumps(case)[:300])
        sys.exit(0)
print("ok", len(cases))
