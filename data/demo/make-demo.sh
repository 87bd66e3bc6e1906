#!/usr/bin/env bash
# Prepares the demo profile: a few short, visibly different clips made with ffmpeg, a channel
# list over them, and settings that point the player at that list. Nothing is downloaded.
# Usage: make-demo.sh <profile folder>
set -euo pipefail
profile="$(mkdir -p "$1" && cd "$1" && pwd)"
here="$(cd "$(dirname "$0")" && pwd)"
media="$profile/media"
mkdir -p "$media"

clip() {  # name, video source, audio frequency
  local out="$media/$1.ts"
  [ -s "$out" ] && return 0
  ffmpeg -loglevel error -y -f lavfi -i "$2" -f lavfi -i "sine=frequency=$3:sample_rate=48000" \
    -t 20 -c:v libx264 -preset veryfast -b:v 700k -maxrate 900k -bufsize 900k -pix_fmt yuv420p -g 50 -c:a aac -b:a 96k \
    -shortest -f mpegts "$out"
}

clip bars "smptehdbars=size=640x360:rate=25" 440
clip testsrc "testsrc2=size=640x360:rate=25" 523
clip cells "cellauto=size=640x360:rate=25:rule=110:scroll=1" 330
clip life "life=size=640x360:rate=25:mold=10:ratio=0.5:death_color=#103050:life_color=#40c0ff" 392
clip gradient "gradients=size=640x360:rate=25:speed=0.02" 262

sed "s|@MEDIA@|$media|g" "$here/demo.m3u.in" > "$profile/demo.m3u"

# Point the player at the demo list once; later runs keep what the user changed.
settings="$profile/strimora.User.ini"
if ! grep -q '^url-m3u=' "$settings" 2>/dev/null; then
  printf '[Settings]\nurl-m3u=%s\nm3uautoload=0\n' "$profile/demo.m3u" >> "$settings"
fi
touch "$profile/strimora.log"
