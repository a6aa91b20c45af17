#!/bin/sh
# Makes the Ogg Vorbis tracks of the compact-disc tests from sox tones with oggenc, and oggdec's
# raw 16-bit decoding of each as the oracle.
set -eu
out=$1
mkdir -p "$out"
cd "$out"
tone() { # name rate channels seconds sox-synth-arguments...
    name=$1 rate=$2 channels=$3 seconds=$4
    shift 4
    sox -n -r "$rate" -b 16 -c "$channels" "$name.wav" synth "$seconds" "$@" gain -3
    oggenc -Q -q 4 -o "$name.ogg" "$name.wav"
    oggdec -Q -R -b 16 -e 0 -s 1 -o "$name.raw" "$name.ogg"
    rm "$name.wav"
}
tone mono22050 22050 1 0.5 sine 440
tone stereo44100 44100 2 0.5 sine 440 sine 660
tone five44100 44100 5 0.5 sine 300 sine 400 sine 500 sine 600 sine 700
tone six44100 44100 6 0.5 sine 300 sine 400 sine 500 sine 600 sine 700 sine 800
tone stereo96000 96000 2 0.5 sine 1000 sine 1500
tone long 44100 2 2 sine 440 sine 440
head -c 6000 long.ogg > truncated.ogg
for track in 02 03 04; do
    tone "track$track" 44100 2 0.2 sine "${track}00" sine "${track}00"
done
touch stamp
