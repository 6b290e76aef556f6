# Ratio to memcpy of each workload at 64 MiB, from chart.dat (bench/report.py):
# one bar per series, each divided by memcpy of its own program's run; "n/a"
# where a series was not measured; the streaming-store copy as a dashed line.
machine = system("head -n 1 machine.txt")
series = int(system("sed -n 's/^# series //p' chart.dat"))
first = 4                      # the first column of values
streamcol = first + series     # the streaming copy, last
width = 0.84 / series
x(i) = $0 + (i - (series - 1) / 2.0) * width
set terminal svg size 1100,560 dynamic font "sans,11"
set termoption noenhanced
set output "chart.svg"
set title "Base64 throughput relative to memcpy, 64 MiB of raw bytes, one core" font "sans,12"
set label 1 machine at screen 0.01, screen 0.03 font "sans,9"
set bmargin 6
set ylabel "× memcpy of the same run (raw bytes)"
set style fill solid 0.85 border -1
set boxwidth width
set key outside right top
set grid ytics
set yrange [0:*]
set xrange [-0.6:5.6]
set xtics scale 0
set key autotitle columnheader
measured(c) = strcol(c) eq "n/a" ? NaN : column(c)
plot "chart.dat" using 0:(0):xtic(sprintf("%s\n%s", strcol(2), strcol(3))) with points ps 0 notitle, \
     for [i=0:series-1] "" using (x(i)):(measured(first + i)) with boxes title columnheader(first + i), \
     for [i=0:series-1] "" using (x(i)):(0.02):(strcol(first + i) eq "n/a" ? "n/a" : "") \
         with labels rotate left font "sans,8" notitle, \
     "" using 0:(measured(streamcol)) with lines dt 2 lw 2 lc rgb "black" title columnheader(streamcol)
