#!/bin/sh
# make_clip.sh OUT_DIR [SECONDS_EACH]: a short HLS lesson clip of three plain colours (red,
# green, blue, SECONDS_EACH seconds each, 2 by default), one segment per colour, as
# OUT_DIR/media.m3u8 with its segments. A silent AAC track goes with it, as with a lesson's
# narration: its first packet comes a frame of audio before the first picture.
set -eu
out=$1
each=${2:-2}
mkdir -p "$out"
ffmpeg -loglevel error -y \
  -f lavfi -i "color=c=0xFF0000:s=320x180:r=20:d=$each" \
  -f lavfi -i "color=c=0x00FF00:s=320x180:r=20:d=$each" \
  -f lavfi -i "color=c=0x0000FF:s=320x180:r=20:d=$each" \
  -f lavfi -i "anullsrc=r=48000:cl=mono" \
  -filter_complex "[0:v][1:v][2:v]concat=n=3:v=1:a=0[v]" -map "[v]" -map 3:a -shortest \
  -c:v libx264 -preset ultrafast -pix_fmt yuv420p -g 20 -keyint_min 20 -c:a aac -b:a 32k \
  -f hls -hls_time "$each" -hls_playlist_type vod -hls_segment_filename "$out/seg%d.ts" "$out/media.m3u8"
