#!/usr/bin/env python3
"""Writes membrane.gltf, the elastic gate's membrane: a chunky band 4 m wide
along x, with two morph targets.

  0 "Ripple"  a small standing wave (spare; the game does not drive it)
  1 "Stretch" the sag at full fill: the middle drops by SAG metres along a
              smooth bell, the ends stay put

Run it again after changing the numbers: python3 make_membrane.py
"""
import base64
import json
import math
import struct

WIDTH = 4.0        # metres along x
THICK = 0.3        # metres along y
DEPTH = 0.9        # metres along z
SEGMENTS = 32      # slices along x
SAG = 1.2          # metres the middle drops at full stretch
RIPPLE = 0.08      # metres of the spare ripple

# Cross-section corners (y, z), going around the band.
RING = [(+THICK / 2, -DEPTH / 2), (-THICK / 2, -DEPTH / 2), (-THICK / 2, +DEPTH / 2), (+THICK / 2, +DEPTH / 2)]

positions, stretch, ripple = [], [], []
for i in range(SEGMENTS + 1):
    u = i / SEGMENTS
    x = -WIDTH / 2 + WIDTH * u
    bell = 0.5 * (1.0 - math.cos(2.0 * math.pi * u))  # 0 at the ends, 1 in the middle
    wave = math.sin(4.0 * math.pi * u) * bell
    for (y, z) in RING:
        positions.append((x, y, z))
        stretch.append((0.0, -SAG * bell, 0.0))
        ripple.append((0.0, RIPPLE * wave, 0.0))

indices = []
for i in range(SEGMENTS):
    a, b = i * 4, (i + 1) * 4
    for k in range(4):
        k2 = (k + 1) % 4
        indices += [a + k, b + k2, a + k2, a + k, b + k, b + k2]
# End caps. Triangles wind counter-clockwise seen from outside, as glTF wants.
last = SEGMENTS * 4
indices += [0, 1, 2, 0, 2, 3]
indices += [last, last + 2, last + 1, last, last + 3, last + 2]


def pack_vec3(values):
    return b"".join(struct.pack("<3f", *v) for v in values)


def bounds(values):
    return [min(v[k] for v in values) for k in range(3)], [max(v[k] for v in values) for k in range(3)]


chunks = [pack_vec3(positions), pack_vec3(ripple), pack_vec3(stretch),
          b"".join(struct.pack("<H", i) for i in indices)]
offsets, blob = [], b""
for c in chunks:
    while len(blob) % 4:
        blob += b"\0"
    offsets.append(len(blob))
    blob += c

n = len(positions)
views = [{"buffer": 0, "byteOffset": offsets[k], "byteLength": len(chunks[k])} for k in range(4)]
views[3]["target"] = 34963
for k in range(3):
    views[k]["target"] = 34962
accessors = []
for k, data in enumerate([positions, ripple, stretch]):
    lo, hi = bounds(data)
    accessors.append({"bufferView": k, "componentType": 5126, "count": n, "type": "VEC3", "min": lo, "max": hi})
accessors.append({"bufferView": 3, "componentType": 5123, "count": len(indices), "type": "SCALAR"})

gltf = {
    "asset": {"version": "2.0", "generator": "gravflow make_membrane.py"},
    "scene": 0,
    "scenes": [{"nodes": [0]}],
    "nodes": [{"mesh": 0, "name": "Membrane"}],
    "meshes": [{
        "name": "Membrane",
        "primitives": [{"attributes": {"POSITION": 0}, "indices": 3, "targets": [{"POSITION": 1}, {"POSITION": 2}]}],
        "weights": [0.0, 0.0],
        "extras": {"targetNames": ["Ripple", "Stretch"]},
    }],
    "buffers": [{"byteLength": len(blob),
                 "uri": "data:application/octet-stream;base64," + base64.b64encode(blob).decode("ascii")}],
    "bufferViews": views,
    "accessors": accessors,
}
with open("membrane.gltf", "w") as f:
    json.dump(gltf, f, indent=1)
    f.write("\n")
print(f"membrane.gltf: {n} vertices, {len(indices) // 3} triangles, 2 morph targets")
