#!/usr/bin/env bash
# Prepares the demo profile: a few short, visibly different clips made with ffmpeg, a channel
# list over them, and settings that point the player at that list. Nothing is downloaded.
# Usage: make-demo.sh <profile folder>   (DEMO_CLIP_SECONDS sets the clip length, default 20)
set -euo pipefail
profile="$(mkdir -p "$1" && cd "$1" && pwd)"
here="$(cd "$(dirname "$0")" && pwd)"
media="$profile/media"
mkdir -p "$media"
seconds="${DEMO_CLIP_SECONDS:-20}"

clip() {  # name, video source, audio frequency
  local out="$media/$1.ts"
  [ -s "$out" ] && return 0
  ffmpeg -loglevel error -y -f lavfi -i "$2" -f lavfi -i "sine=frequency=$3:sample_rate=48000" \
    -t "$seconds" -c:v libx264 -preset veryfast -b:v 700k -maxrate 900k -bufsize 900k -pix_fmt yuv420p -g 50 -c:a aac -b:a 96k \
    -shortest -f mpegts "$out"
}

clip bars "smptehdbars=size=640x360:rate=25" 440
clip testsrc "testsrc2=size=640x360:rate=25" 523
clip cells "cellauto=size=640x360:rate=25:rule=110:scroll=1" 330
clip life "life=size=640x360:rate=25:mold=10:ratio=0.5:death_color=#103050:life_color=#40c0ff" 392
clip gradient "gradients=size=640x360:rate=25:speed=0.02" 262

sed "s|@MEDIA@|$media|g" "$here/demo.m3u.in" > "$profile/demo.m3u"

# A guide for the demo channels: a week of programmes from yesterday on, in local time, written
# again at every run so that the demo always has something on air. The player imports it at
# start-up when it changed.
guide="$profile/demo-guide.xml"
python3 - "$guide" <<'PY'
import datetime, sys
from xml.sax.saxutils import escape
channels = [
    ("demo1", "Demo One", ["Новости", "Утренний эфир", "Документальный фильм", "Спорт", "Вечерний фильм"]),
    ("demo2", "Demo Two", ["Тестовая таблица", "Настройка изображения", "Сигнал 1 кГц", "Повтор"]),
    ("demo3", "Demo Three", ["Правило 110", "Клетки и узоры", "Наука за 30 минут"]),
    ("demo4", "Demo Four", ["Игра «Жизнь»", "Колонии", "Природа крупным планом", "Ночной эфир"]),
    ("demo5", "Demo Five", ["Градиенты", "Цвет и свет", "Музыка для отдыха"]),
]
lengths = [30, 45, 60, 90]
now = datetime.datetime.now().astimezone()
start_of_day = now.replace(hour=0, minute=0, second=0, microsecond=0) - datetime.timedelta(days=1)
end = start_of_day + datetime.timedelta(days=8)
out = ['<?xml version="1.0" encoding="UTF-8"?>', '<tv generator-info-name="strimora demo">']
for cid, name, _ in channels:
    out.append(f'  <channel id="{cid}"><display-name>{escape(name)}</display-name></channel>')
for k, (cid, name, titles) in enumerate(channels):
    t, i = start_of_day, k
    while t < end:
        length = datetime.timedelta(minutes=lengths[i % len(lengths)])
        stamp = lambda v: v.astimezone().strftime("%Y%m%d%H%M%S %z")
        out.append(f'  <programme start="{stamp(t)}" stop="{stamp(t + length)}" channel="{cid}">'
                   f'<title>{escape(titles[i % len(titles)])}</title></programme>')
        t, i = t + length, i + 1
out.append('</tv>')
with open(sys.argv[1], "w", encoding="utf-8") as f:
    f.write("\n".join(out) + "\n")
PY

# Settings the demo needs, each written once; later runs keep what the user changed.
settings="$profile/strimora.User.ini"
add_setting() {  # key, value: added to the [Settings] section unless the key is there already
  grep -q "^$1=" "$settings" 2>/dev/null && return 0
  if grep -qi '^\[Settings\]' "$settings" 2>/dev/null; then
    KEY="$1" VALUE="$2" awk 'BEGIN { done = 0 }
      { print }
      !done && tolower($0) == "[settings]" { print ENVIRON["KEY"] "=" ENVIRON["VALUE"]; done = 1 }' \
      "$settings" > "$settings.new" && mv "$settings.new" "$settings"
  else
    printf '[Settings]\n%s=%s\n' "$1" "$2" >> "$settings"
  fi
}
first_run=0
grep -q '^url-m3u=' "$settings" 2>/dev/null || first_run=1
add_setting url-m3u "$profile/demo.m3u"
add_setting m3uautoload 0
add_setting url-tvg "$guide"
# The clips are short: every play loops its clip, so a demo channel never ends.
add_setting setvlcvars "input-repeat=65535"
# The very first start opens on channel 1 (the last channel is remembered from then on).
if [ "$first_run" = 1 ]; then
  add_setting mrl "$(printf '%s' "$media/bars.ts" | md5sum | cut -d' ' -f1)"
fi
touch "$profile/strimora.log"
