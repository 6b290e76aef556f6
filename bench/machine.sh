# Sourced by the benchmark scripts (bench/run.sh, bench/peers/run.sh).
# The machine the figures come from: the CPU and the vector extensions that
# matter to the codec, in one line (the chart's title), then the details.
machine() {
  local model flags vector
  model="$(lscpu 2>/dev/null | sed -n 's/^Model name: *//p' | head -n 1)"
  [ -n "$model" ] || model="$(uname -m)"
  # A virtual machine may name its CPU no better than "AMD EPYC": the family
  # and model tell the generations apart.
  local family number
  family="$(sed -n 's/^cpu family[[:space:]]*: *//p' /proc/cpuinfo 2>/dev/null | head -n 1)"
  number="$(sed -n 's/^model[[:space:]]*: *//p' /proc/cpuinfo 2>/dev/null | head -n 1)"
  [ -z "$family" ] || model="$model (family $family, model $number)"
  flags=" $(grep -m 1 -E '^(flags|Features)' /proc/cpuinfo 2>/dev/null | cut -d: -f2) "
  vector=""
  for f in sse2 ssse3 sse4_1 sse4_2 avx avx2 bmi2 avx512f avx512bw avx512vl avx512dq avx512vbmi avx512_vbmi2 asimd sve sve2; do
    case "$flags" in *" $f "*) vector+="${vector:+ }$f" ;; esac
  done
  echo "$model, $(nproc --all) CPUs; vector extensions: ${vector:-none found}"
  echo "cpu flags:$flags"
  echo "system: $(uname -srm)"
  echo "compiler: $(c++ --version 2>/dev/null | head -n 1)"
}
