# Sourced by the scripts that run Benchmark on a device of their own
# (benchmark/data/make_bmcompare.sh, scripts/benchmark_runs.sh).

# bench_device BUILD DEVICE SIZE: a new device in the folder DEVICE with the
# suite installed from the build folder BUILD, a screen of SIZE (WxH) and
# the debug log on (Benchmark logs its "Results:" line there), started
# headless. ZESTARO_DEVICE names it from then on.
bench_device() {
    export ZESTARO_DEVICE="$2"
    "$1/tools/install/zinstall" >/dev/null
    sed -i "s/^screen *=.*//" "$2/profile.ini"
    printf 'screen = %s\n' "$3" >>"$2/profile.ini"
    "$1/tools/zreg/zreg" set 'HKLM\Software\Morquill\Zestaro' EnableDebug dword 1
    "$1/tools/zdevice/zdevice" start --headless >/dev/null
}
