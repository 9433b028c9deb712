#!/usr/bin/env python3
"""Recomputes the renderer profile digest from the built-in profile text with Python's json
and hashlib: SHA-256 over the canonical JSON (compact, keys sorted) of the profile without
"renderer_sources". Reads the text from standard input and prints the 64-hex digest."""
import hashlib
import json
import sys

profile = json.loads(sys.stdin.read())
assert isinstance(profile, dict)
for member in ("assets", "board_renderer", "font_style", "id", "object_profile", "owner", "script", "timebase", "version"):
    assert member in profile, member
assert sorted(profile["assets"]) == sorted(
    ["font-cjk", "font-inter", "font-lora", "tarsu-scene-wide-v1", "tarsu-seal-v1", "tarsu-studio-background-v1"])
profile.pop("renderer_sources", None)
text = json.dumps(profile, sort_keys=True, separators=(",", ":"), ensure_ascii=False)
print(hashlib.sha256(text.encode("utf-8")).hexdigest())
