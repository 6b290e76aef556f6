# Ratio to memcpy of each workload at 64 MiB, from chart.dat (bench/report.py).
machine = system("head -n 1 machine.txt")
set terminal svg size 960,480 dynamic font "sans,11"
set output "chart.svg"
set title sprintf("Base64 throughput relative to memcpy, 64 MiB, one core\n%s", machine)
set ylabel "× memcpy (raw bytes)"
set style data histograms
set style histogram clustered gap 1
set style fill solid 0.85 border -1
set boxwidth 0.9
set key outside right top
set grid ytics
set yrange [0:*]
set datafile missing "NaN"
plot "chart.dat" using 2:xtic(1) title "kvz (chosen set)", \
     "" using 3 title "kvz portable", \
     "" using 4 title "kvz ssse3", \
     "" using 5 title "modp", \
     "" using 6 title "openssl", \
     "" using 7 title "glib", \
     "" using 8 title "kvz through the plug-in"
