# SPDX-License-Identifier: GPL-3.0-or-later
# Characters read and messages confirmed against SNR (25 characters, AWGN unless said), from the
# files bench/expect_curves.sh writes into dir; the picture goes to png.
set terminal pngcairo size 900,560 font "DejaVu Sans,11" noenhanced
set output png
set title "Q1ABC DE Q9XYZ RST 559 BK: characters read and messages confirmed (2500 Hz noise)"
set xlabel "SNR in 2500 Hz, dB"
set ylabel "share"
set xrange [-37:-14]
set yrange [0:1.02]
set key at graph 0.99,0.03 right bottom box opaque
set grid
# The classic display reads half the characters at -17.7 dB (docs, the receiver's measurements).
set arrow from -17.7,0 to -17.7,1 nohead dt 3 lw 2 lc rgb "#888888"
set label "classic display:\nhalf the characters\nat -17.7 dB" at -17.5,0.5 tc rgb "#555555"
# Stacked reading: half the characters at -29.3 dB with 4 copies (README's table).
set arrow from -29.3,0 to -29.3,1 nohead dt 2 lw 2 lc rgb "#aa7700"
set label "deep reading, 4 copies:\nhalf at -29.3 dB" at -29.1,0.3 tc rgb "#aa7700"
plot dir."/read.dat" using 1:2 with linespoints lw 2 title "deep reading, characters", \
     dir."/awgn.dat" using 1:2 with linespoints lw 2 title "confirmed, one copy", \
     dir."/rayleigh.dat" using 1:2 with linespoints lw 2 title "confirmed, one copy, Rayleigh 0.3 Hz", \
     dir."/stack4.dat" using 1:2 with linespoints lw 2 title "confirmed, 4 copies stacked"
