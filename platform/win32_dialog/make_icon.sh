#!/usr/bin/env bash
# Draws the programs' icon (updater.ico): a blue rounded square with a white
# arrow down onto a bar, at 32x32 and 16x16, 32-bit with alpha, antialiased.
# Usage: make_icon.sh [OUTPUT]   (default: updater.ico beside this script)
set -euo pipefail
out="${1:-$(dirname "$0")/updater.ico}"

hex=$(awk 'BEGIN {
    sizes[0] = 32; sizes[1] = 16; n = 2
    offset = 6 + 16 * n
    for (i = 0; i < n; i++) {
        s = sizes[i]; maskRow = int((s + 31) / 32) * 4
        bytes[i] = 40 + s * s * 4 + maskRow * s
    }
    # ICONDIR and one ICONDIRENTRY per size.
    out = le(0, 2) le(1, 2) le(n, 2)
    for (i = 0; i < n; i++) {
        s = sizes[i]
        out = out le(s, 1) le(s, 1) le(0, 1) le(0, 1) le(1, 2) le(32, 2) le(bytes[i], 4) le(offset, 4)
        offset += bytes[i]
    }
    printf "%s", out
    for (i = 0; i < n; i++) image(sizes[i])
}
function le(v, count,   r, k) {
    r = ""
    for (k = 0; k < count; k++) { r = r sprintf("%02x", v % 256); v = int(v / 256) }
    return r
}
# Coverage of the shape at (x, y) in a 32-unit square: 0 outside, 1 the
# square, 2 the white arrow and bar.
function shape(x, y,   cx, cy, r) {
    r = 6
    if (x < 1 || x > 31 || y < 1 || y > 31) return 0
    cx = x < 1 + r ? 1 + r : (x > 31 - r ? 31 - r : x)
    cy = y < 1 + r ? 1 + r : (y > 31 - r ? 31 - r : y)
    if ((x - cx) ^ 2 + (y - cy) ^ 2 > r ^ 2) return 0
    if (x >= 13 && x <= 19 && y >= 5 && y <= 16) return 2
    if (y >= 16 && y <= 23 && (x - 16 < 0 ? 16 - x : x - 16) <= (23 - y) * 8 / 7) return 2
    if (x >= 8 && x <= 24 && y >= 25 && y <= 27.5) return 2
    return 1
}
function image(s,   x, y, sx, sy, u, v, c, inside, white, a, rr, gg, bb, t, rowMask, bits, k, line, masks, pixels) {
    printf "%s", le(40, 4) le(s, 4) le(2 * s, 4) le(1, 2) le(32, 2) le(0, 4) le(0, 4) le(0, 4) le(0, 4) le(0, 4) le(0, 4)
    pixels = ""; masks = ""
    for (y = s - 1; y >= 0; y--) {           # rows bottom-up
        line = ""; bits = ""
        for (x = 0; x < s; x++) {
            inside = 0; white = 0
            for (sy = 0; sy < 4; sy++) for (sx = 0; sx < 4; sx++) {
                u = (x + (sx + 0.5) / 4) * 32 / s; v = (y + (sy + 0.5) / 4) * 32 / s
                c = shape(u, v)
                if (c > 0) inside++
                if (c == 2) white++
            }
            a = int(inside * 255 / 16 + 0.5)
            t = y / s                          # a light top, a deeper bottom
            rr = 58 - 22 * t; gg = 128 - 34 * t; bb = 200 - 40 * t
            if (inside > 0) {
                rr += (255 - rr) * white / inside; gg += (255 - gg) * white / inside; bb += (255 - bb) * white / inside
            } else { rr = 0; gg = 0; bb = 0 }
            line = line le(int(bb), 1) le(int(gg), 1) le(int(rr), 1) le(a, 1)
            bits = bits (a == 0 ? "1" : "0")
        }
        pixels = pixels line
        rowMask = ""
        for (k = 0; k < int((s + 31) / 32) * 32; k += 8) rowMask = rowMask le(bin(substr(bits "00000000000000000000000000000000", k + 1, 8)), 1)
        masks = masks rowMask
    }
    printf "%s%s", pixels, masks
}
function bin(b,   v, k) { v = 0; for (k = 1; k <= 8; k++) v = v * 2 + substr(b, k, 1); return v }')

: > "$out"
for ((i = 0; i < ${#hex}; i += 2)); do printf "\\x${hex:i:2}"; done > "$out"
echo "wrote $out ($(wc -c < "$out") bytes)"
