# Edits of one photograph, shared by make-dataset.sh and make-edits.sh (sourced, not run).
# Every function writes FAMILY__KIND.EXT files into the folder it is given.

font=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf

# original: the photograph reduced to 1024 px
make_original() { # SRC OUT/FAMILY
    convert "$1" -auto-orient -resize '1024x1024>' -quality 92 "$2__original.jpg"
}

# The kinds every set has: format and size changes, tone edits, small crops and rotations.
common_variants() { # OUT/FAMILY (after make_original)
    local f=$1 o=$1__original.jpg
    convert "$o" -resize 50% -quality 90 "${f}__resize50.jpg"
    convert "$o" -resize 25% -quality 90 "${f}__resize25.jpg"
    convert "$o" -quality 40 "${f}__q40.jpg"
    convert "$o" "${f}__png.png"
    convert "$o" -quality 75 "${f}__webp.webp"
    heif-enc -q 50 "$o" -o "${f}__heic.heic" >/dev/null
    convert "$o" -brightness-contrast 20x0 -quality 90 "${f}__bright.jpg"
    convert "$o" -brightness-contrast 0x30 -quality 90 "${f}__contrast.jpg"
    convert "$o" -gravity SouthEast -crop 95%x95%+0+0 +repage -quality 90 "${f}__crop5.jpg"
    convert "$o" -virtual-pixel edge -distort SRT 3 -quality 90 "${f}__rotate3.jpg"
    convert "$o" -font "$font" -pointsize 32 -fill 'rgba(255,255,255,0.8)' -gravity SouthEast \
        -annotate +20+20 '© 2024 Holiday' -quality 90 "${f}__watermark.jpg"
    convert "$o" -colorspace Gray -quality 90 "${f}__gray.jpg"
    convert "$o" -flop -quality 90 "${f}__mirror.jpg"
    convert "$o" -gravity West -crop 85%x100%+0+0 +repage -quality 90 "${f}__side15.jpg"
}

# Frames and captions: bars, a caption across the middle, a small rotation onto white, an
# asymmetric crop, and a burst-like 94 % window moved a little right and down.
letterbox() { # IN OUT
    convert "$1" -bordercolor black -border 0x5% -quality 90 "$2"
}
caption() { # IN OUT — text a tenth of the width high, white at 50 % with a dark outline
    local w
    w=$(identify -format '%w' "$1")
    convert "$1" -font "$font" -pointsize $((w / 10)) -fill 'rgba(255,255,255,0.5)' \
        -stroke 'rgba(0,0,0,0.85)' -strokewidth $((w / 300 + 1)) -gravity center \
        -annotate +0+0 'Summer 2024' -quality 90 "$2"
}
rotate_white() { # IN OUT
    convert "$1" -background white -rotate -2 -quality 90 "$2"
}
frame_variants() { # OUT/FAMILY INDEX (after make_original)
    local f=$1 o=$1__original.jpg i=$2 w h
    letterbox "$o" "${f}__letterbox.jpg"
    caption "$o" "${f}__caption.jpg"
    rotate_white "$o" "${f}__rotatewhite.jpg"
    convert "$o" -gravity SouthEast -crop 97%x92%+0+0 +repage -quality 90 "${f}__crop3l8t.jpg"
    # 2, 3 or 4 % to the right and 1 or 2 % down, from the photograph's index
    w=$(identify -format '%w' "$o"); h=$(identify -format '%h' "$o")
    local dx=$((w * (2 + i % 3) / 100)) dy=$((h * (1 + i % 2) / 100))
    convert "$o" -crop "$((w * 94 / 100))x$((h * 94 / 100))+${dx}+${dy}" +repage -quality 90 "${f}__burst.jpg"
}
