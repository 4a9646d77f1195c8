#!/usr/bin/env bash
# Makes the stage set in media/stage/ anew: the people cut out of freely licensed photographs, the backgrounds the
# stage evaluation pastes them into, and pictures without people, all from Debian's packages (media/README.md names
# each picture's package and licence). The set is committed; this script documents how it was made and makes it
# again.
#   tools/stage_set.sh [NPM_DIR]     NPM_DIR: where tools/fetch_models.sh keeps the runtime (default build/npm)
# A person's alpha is the TFLite runtime's segmentation of the close-up (the published square selfie model, the
# photograph padded to a square with grey and scaled to 256 x 256), scaled back to the photograph bilinearly,
# thresholded at 0.5 and softened by a 0.6-pixel blur so that the edge is anti-aliased; the cut-out is trimmed to the
# person.
set -euo pipefail
cd "$(dirname "$0")/.."
npm=${1:-build/npm}
out=media/stage
tools/install_deps.sh stage
npm=$(tools/fetch_models.sh "$npm" --runtime)
# Debian's ImageMagick by its full name: a machine may have something else first on the path as `convert`.
im="convert-im6.q16 -quiet"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"
rm -f "$out"/*.png "$out"/*.jpg

packages=(python3-skimage python-matplotlib-data python3-sklearn scribus-template gcompris-qt-data)
# apt-get download needs the package lists; a machine that never ran apt-get update has none. (Its warning that the
# download runs unsandboxed, as root into a temporary folder, is left out.)
download() { (cd "$work" && apt-get download -q "${packages[@]}" 2>&1 | grep -v '^W:'); }
download || { apt-get update -qq && download; }
for p in "${packages[@]}"; do
  ls "$work/${p}"_*.deb >/dev/null 2>&1 || { echo "stage_set: no package $p" >&2; exit 1; }
done
for deb in "$work"/*.deb; do dpkg-deb -x "$deb" "$work/x"; done
skimage=$work/x/usr/lib/python3/dist-packages/skimage/data
scribus=$work/x/usr/share/scribus/templates
sklearn=$work/x/usr/lib/python3/dist-packages/sklearn/datasets/images

# GCompris keeps its pictures as WebP inside Qt resource files; each is stored whole, so it is cut out of the file
# by its RIFF header. The didgeridoo player is "australia.webp" of the world-music activity.
python3 - "$work/x/usr/share/gcompris-qt/rcc/explore_world_music.rcc" "$work/music" <<'EOF'
import os, struct, sys
data = open(sys.argv[1], 'rb').read()
os.makedirs(sys.argv[2], exist_ok=True)
at, n = data.find(b'RIFF'), 0
while at >= 0:
    size = struct.unpack('<I', data[at + 4:at + 8])[0] + 8
    if data[at + 8:at + 12] == b'WEBP':
        open(os.path.join(sys.argv[2], '%02d.webp' % n), 'wb').write(data[at:at + size])
        n += 1
    at = data.find(b'RIFF', at + 4)
EOF
# Picked by its size: the only portrait picture of the activity, 683 x 1024.
didgeridoo=$(for f in "$work"/music/*.webp; do
  if [ "$($im "$f" -format '%wx%h' info:)" = 683x1024 ]; then echo "$f"; fi; done | head -n 1)
[ -n "$didgeridoo" ] || { echo "stage_set: the didgeridoo player is not in gcompris-qt-data" >&2; exit 1; }

# person NAME PICTURE: the cut-out NAME.png.
person() {
  local name=$1 picture=$2 w h side
  w=$($im "$picture" -format '%w' info:)
  h=$($im "$picture" -format '%h' info:)
  side=$(( w > h ? w : h ))
  $im "$picture" -colorspace sRGB -background 'rgb(128,128,128)' -gravity center -extent "${side}x${side}" \
    -resize '256x256!' -depth 32 -endian LSB -define quantum:format=floating-point "rgb:$work/$name.f32"
  node tools/litert_oracle.mjs --runtime "$npm/litert" --model "$npm/models/selfie_segmentation.tflite" \
    --shape 256,256,3 --in "$work/$name.f32" --out "$work/$name" >/dev/null 2>"$work/$name.log" ||
    { cat "$work/$name.log" >&2; exit 1; }
  $im -size 256x256 -depth 32 -endian LSB -define quantum:format=floating-point "gray:$work/$name.0.f32" \
    -filter Triangle -resize "${side}x${side}!" -gravity center -crop "${w}x${h}+0+0" +repage \
    -threshold 50% -blur 0x0.6 "$work/$name.alpha.png"
  $im "$picture" -colorspace sRGB "$work/$name.alpha.png" -alpha off -compose CopyOpacity -composite \
    -background black -alpha background -trim +repage -strip "png32:$out/$name.png"
}

# picture NAME PICTURE WxH GRAVITY: the picture scaled to fill WxH and cropped there, as NAME.jpg.
picture() {
  $im "$2" -colorspace sRGB -resize "$3^" -gravity "$4" -extent "$3" -strip -quality 85 "$out/$1.jpg"
}

person astronaut "$skimage/astronaut.png"
person cameraman "$skimage/camera.png"
person hopper "$work/x/usr/share/matplotlib/mpl-data/sample_data/grace_hopper.jpg"
person didgeridoo "$didgeridoo"

# Backgrounds keep their lower part, where the people stand.
picture bg-canyon "$scribus/br2/nature.jpg" 1280x720 south
picture bg-temple "$sklearn/china.jpg" 1280x720 south
picture bg-city "$scribus/br2/sunset.jpg" 960x720 south

picture coffee "$skimage/coffee.png" 1280x720 center
picture chelsea "$skimage/chelsea.png" 1280x720 center
picture rocket "$skimage/rocket.jpg" 1280x720 center
picture hubble "$skimage/hubble_deep_field.jpg" 1280x720 center
picture flower "$sklearn/flower.jpg" 1280x720 center
picture pizza "$scribus/menu2/pizza.jpg" 1280x720 center
picture moon "$scribus/cal2/moon.jpg" 1280x720 center
ls -l "$out"
