#!/bin/sh
# The sample content: a second run gives the bytes of the build's, every release passes
# release-check, each release's item and asset ids are those of its catalog item, and the scene
# lesson sits in a course with a video lesson, a chunked bundle joins from its parts, a plain video
# lesson has no bundle, and the learner's progress names the video book and the record pack only.
# Needs ffmpeg and espeak-ng (skipped without them).
set -eu
gen=$1
lesson=$2
built=$3
seed=$4
command -v ffmpeg >/dev/null && command -v espeak-ng >/dev/null || { echo "ffmpeg or espeak-ng missing: skipped"; exit 77; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

"$gen" "$tmp/a" --seed "$seed" >/dev/null
if [ -d "$built" ]; then
  diff -r "$built" "$tmp/a" || fail "differs from the build's sample content"
else
  "$gen" "$tmp/b" --seed "$seed" >/dev/null
  diff -r "$tmp/a" "$tmp/b" || fail "two runs differ"
fi
"$gen" "$tmp/a" --seed "$seed" 2>/dev/null && fail "wrote into a full folder"

n=0
for r in "$tmp"/a/releases/*; do
  "$lesson" release-check "$r" | tail -1 | grep -qx ok || fail "release-check $(basename "$r")"
  n=$((n + 1))
done
[ "$n" -ge 5 ] || fail "only $n releases"

python3 - "$tmp/a" <<'PY'
import hashlib, json, os, sys
root = sys.argv[1]
catalog = json.load(open(os.path.join(root, "catalog.json")))
items = {i["item_id"]: i for i in catalog["items"]}
kinds = sorted({i["kind"] for i in catalog["items"]})
assert kinds == ["course", "free_video", "lesson", "record_pack", "video_book"], kinds
assets = json.load(open(os.path.join(root, "assets.json")))
scenes = 0
for name in sorted(os.listdir(os.path.join(root, "releases"))):
    folder = os.path.join(root, "releases", name)
    item = items.get(name)
    assert item is not None and assets.get(name) == "releases/" + name, name
    # A bundle kept as a store asset of its own is not part of the release.
    ids = {a["asset_id"] for a in item["assets"] if not assets.get(a["asset_id"], "").startswith("store/")}
    if os.path.exists(os.path.join(folder, "media.json")):
        media = json.load(open(os.path.join(folder, "media.json")))
        assert media["item_id"] == name, (media["item_id"], name)
        assert {a["asset_id"] for a in media["assets"]} == ids, name
        descriptor = open(os.path.join(folder, "release.tsr1"), "rb").read()
        assert descriptor[:4] == b"TSR1" and json.loads(descriptor[12:-64]) == {
            **json.load(open(os.path.join(folder, "release.json"))),
            "assets": [{"duration_ms": None, **a} for a in json.load(open(os.path.join(folder, "release.json")))["assets"]],
            "pairs": [{"bundle_id": None, **p} for p in json.load(open(os.path.join(folder, "release.json")))["pairs"]]}, name
    else:
        manifest = json.load(open(os.path.join(folder, "manifest.json")))
        assert manifest["item_id"] == name and manifest["asset_id"] in ids, name
        envelope = open(os.path.join(folder, "release.tsr2"), "rb").read()
        assert envelope[:4] == b"TSR2" and envelope[12:-64] == open(os.path.join(folder, "manifest.json"), "rb").read(), name
        assert item["scene"] == {"release": manifest["asset_id"], "rev": manifest["asset_rev"],
                                 "digest": hashlib.sha256(envelope).hexdigest()}, item.get("scene")
        # In a course, beside a video lesson: the catalog path opens both kinds there.
        course = item["parent_id"]
        assert items[course]["kind"] == "course", items[course]["kind"]
        assert any(i.get("parent_id") == course and any(a["kind"] == "hls" for a in i["assets"])
                   for i in catalog["items"]), course
        scenes += 1
assert scenes == 1, scenes
# The chunked bundle: three part files under its store folder that join into a lesson bundle
# of the size the catalog names; its lesson's release holds the video only.
chunked = [(i, a) for i in catalog["items"] for a in i["assets"]
           if a["kind"] == "bundle" and assets.get(a["asset_id"], "").startswith("store/")]
assert len(chunked) == 1, chunked
item, bundle = chunked[0]
folder = os.path.join(root, assets[bundle["asset_id"]])
parts = sorted(os.listdir(folder))
assert parts == ["part1.bin", "part2.bin", "part3.bin"], parts
whole = b"".join(open(os.path.join(folder, p), "rb").read() for p in parts)
assert len(whole) == bundle["total_bytes"] and json.loads(whole)["manifest"], len(whole)
assert len(json.load(open(os.path.join(root, "releases", item["item_id"], "media.json")))["assets"]) == 1, "video only"
# A plain video lesson: no bundle anywhere.
assert any(i["kind"] == "lesson" and [a["kind"] for a in i["assets"]] == ["hls"] for i in catalog["items"])
for i in catalog["items"]:
    if i["parent_id"] is None:
        cover = i["cover_url"]
        assert cover.startswith("/files/covers/") and os.path.exists(os.path.join(root, cover[len("/files/"):])), cover
# The learner's progress: half of the video book's first video lesson and the record pack,
# nothing of the courses (the window tests walk those from no progress).
rows = json.load(open(os.path.join(root, "progress.json")))["items"]
named = sorted((items[r["item_id"]]["kind"], items.get(items[r["item_id"]]["parent_id"], {}).get("kind")) for r in rows)
assert named == [("lesson", "video_book"), ("record_pack", None)], named
for r in rows:
    assert sorted(r) == ["completed", "item_id", "position_ms", "updated_ms"] and not r["completed"], r
print("ok")
PY
