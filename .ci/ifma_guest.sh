#!/usr/bin/env bash
# The AVX-512 code path on the real instructions of an emulated processor,
# for machines without them: Bochs (Debian `bochs`) emulates a Tiger Lake
# with AVX-512 F, DQ, VL and IFMA; Debian's cloud kernel boots on it with an
# initramfs of busybox, the static test programs and program of BUILD (a
# -DTERVIN_STATIC=ON build) and their inputs, and runs a part of the suite
# chosen to prove the instructions in a few minutes (the guest runs some
# forty times slower than the host, on one core):
#   - the AVX-512 lane and build tests (the instructions against the model),
#     the typed arithmetic and multiply-mod tests of both AVX-512 policies
#     and the processor detection tests;
#   - the program on the bundled example (the code path and methods chosen
#     by the start-up check and timing, and the AVX-512 methods named) and
#     on terms with a factor on each side of 2^52 (both AVX-512 builds, their
#     methods named), each factors file against the host's own run.
# It prints what it ran and what it left out, and fails when a test failed
# or skipped (the guest has the instructions: nothing may skip), a factors
# file differs, or the guest did not finish.
#
# Usage: .ci/ifma_guest.sh BUILD [TIMEOUT_SECONDS (default 900)]
# Needs bochs bochsbios vgabios dosfstools mtools syslinux syslinux-common
# cpio busybox-static; the kernel comes once from Debian's
# linux-image-cloud-amd64 by apt-get download into $TERVIN_GUEST_CACHE
# (default ~/.cache/tervin-guest), or from $TERVIN_GUEST_KERNEL.
set -euo pipefail

build=$(readlink -f "${1:?usage: $0 BUILD [TIMEOUT_SECONDS]}")
timeout=${2:-900}
src=$(readlink -f "$(dirname "$0")/..")

die() { echo "ifma_guest: $*" >&2; exit 1; }
for tool in bochs-bin mkfs.vfat mcopy syslinux cpio; do
  command -v $tool >/dev/null || die "$tool is missing (apt-get install bochs bochsbios vgabios dosfstools mtools syslinux syslinux-common cpio busybox-static)"
done
busybox=/bin/busybox
ldlinux=/usr/lib/syslinux/modules/bios/ldlinux.c32
bios=/usr/share/bochs/BIOS-bochs-latest
vgabios=/usr/share/vgabios/vgabios.bin
for f in $busybox $ldlinux $bios $vgabios; do [ -f $f ] || die "$f is missing"; done
programs=(arith_test mulmod_methods_test avx512_kernels_x86_test cpu_x86_test tervin)
for p in "${programs[@]}"; do
  [ -x "$build/$p" ] || die "$build/$p is missing (cmake --build $build --target ${programs[*]})"
  ! readelf -l "$build/$p" | grep -q 'program interpreter' || die "$build/$p is not static (configure with -DTERVIN_STATIC=ON)"
done

# The kernel: given, cached, or fetched once.
kernel=${TERVIN_GUEST_KERNEL:-}
if [ -z "$kernel" ]; then
  cache=${TERVIN_GUEST_CACHE:-$HOME/.cache/tervin-guest}
  kernel=$cache/vmlinuz
  if [ ! -f "$kernel" ]; then
    mkdir -p "$cache"
    pkg=$(apt-cache depends linux-image-cloud-amd64 | sed -n 's/^ *Depends: \(linux-image-[^ ]*\)$/\1/p' | head -1)
    [ -n "$pkg" ] || die "cannot tell which kernel package linux-image-cloud-amd64 depends on"
    echo "ifma_guest: fetching the kernel of $pkg into $cache (once)"
    (cd "$cache" && apt-get download -qq "$pkg" > apt.log 2>&1 && dpkg-deb --fsys-tarfile "$pkg"_*.deb |
       tar -xO --wildcards './boot/vmlinuz-*' > vmlinuz.new && mv vmlinuz.new vmlinuz && rm -f "$pkg"_*.deb apt.log) ||
      die "could not fetch $pkg: $(cat "$cache"/apt.log 2>/dev/null)"
  fi
fi
[ -f "$kernel" ] || die "no kernel at $kernel"

work=$(mktemp -d "${TMPDIR:-/tmp}/ifma_guest.XXXXXX")
bochs_pid=
cleanup() {
  [ -z "$bochs_pid" ] || kill "$bochs_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The typed tests by index (a filter on a policy's name selects none): the
# suites whose type is one of the two AVX-512 policies.
typed_filter() {  # PROGRAM SUITE
  "$build/$1" --gtest_list_tests |
    sed -n "s/^\($2\/[0-9]*\)\.  *# TypeParam = \(avx512_arith\|avx512w_arith\)$/\1.*/p" | paste -sd: -
}
arith_filter=$(typed_filter arith_test ArithBuild)
mulmod_filter=$(typed_filter mulmod_methods_test MulmodBuild)
[ -n "$arith_filter" ] && [ -n "$mulmod_filter" ] || die "the AVX-512 typed suites were not found"

# The sieves: name, sieve file, options. The host's own factors, from the
# program on another code path (--no-avx512), are what the guest's must be.
root=$work/root
mkdir -p "$root"/{bin,proc,sys,dev,tmp,work,expected}
# Terms with a factor within 420000 of 2^52 on each side (the planted terms
# of tests/engine/brute_force.h).
cat > "$root"/work/across_2_52.txt <<'EOF'
ABCD 1571555698*5^$a-1 [275]
ABCD 402389764*5^$a-1 [2795]
ABCD 2582070538*5^$a+1 [3420]
ABCD 941107596*5^$a+1 [1833]
ABCD 190092582*5^$a+1 [3790]
EOF
cp "$src"/examples/tvndata.txt "$root"/work/example.txt
below_lo=$(( (1 << 52) - 420000 )); below_hi=$(( (1 << 52) - 1 ))
above_lo=$(( 1 << 52 )); above_hi=$(( (1 << 52) + 420000 ))
sieves=(
  "example-timed|example.txt|-v -P 300000"
  "example-named|example.txt|-v -P 300000 -B avx512/16 -G avx512/64 --ladder avx512/8"
  "below-2to52|across_2_52.txt|-v -p $below_lo -P $below_hi -B avx512/32 -G avx512/8 --ladder avx512/16"
  "above-2to52|across_2_52.txt|-v -p $above_lo -P $above_hi -B avx512w/64 -G avx512w/16 --ladder avx512w/32"
)
for s in "${sieves[@]}"; do
  IFS='|' read -r name file args <<< "$s"
  host=$work/host-$name
  mkdir -p "$host"
  # shellcheck disable=SC2086
  (cd "$host" && "$build"/tervin -i "$root/work/$file" $(echo "$args" | sed 's/ -[BG] [^ ]*//g; s/ --ladder [^ ]*//') --no-avx512 -q > out.txt) ||
    die "the host's run of $name failed: $(cat "$host"/out.txt)"
  [ -s "$host"/factors.txt ] || die "the host's run of $name found no factor"
  cp "$host"/factors.txt "$root/expected/$name.txt"
done

# The guest's job: every run between markers, then its status.
for p in "${programs[@]}"; do cp "$build/$p" "$root/bin/$p"; done
cp $busybox "$root"/bin/busybox
{
  echo 'run() { name=$1; shift; echo "@@RUN $name"; "$@" 2>&1; echo "@@RC $name $?"; }'
  echo "run arith arith_test --gtest_color=no --gtest_filter='$arith_filter'"
  echo "run mulmod mulmod_methods_test --gtest_color=no --gtest_filter='$mulmod_filter'"
  echo "run kernels avx512_kernels_x86_test --gtest_color=no --gtest_filter='Avx512Instructions.*:Avx512Model.*'"
  echo "run cpu cpu_x86_test --gtest_color=no"
  # A sieve passes when it ends well on the AVX-512 code path, its start-up
  # check found nothing wrong, and its factors are the host's.
  for s in "${sieves[@]}"; do
    IFS='|' read -r name file args <<< "$s"
    echo "mkdir /work/$name && cd /work/$name"
    echo "run $name sh -c 'tervin -i ../$file $args -q > out.txt; st=\$?; cat out.txt; [ \$st = 0 ] &&" \
         "grep -q \"AVX-512 code path\" out.txt && ! grep -q WARNING out.txt && cmp factors.txt /expected/$name.txt'"
    echo "cd /work"
  done
} > "$root"/job.sh

cat > "$root"/init <<'EOF'
#!/bin/busybox sh
/bin/busybox --install -s /bin
export PATH=/bin
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev 2>/dev/null
mount -t tmpfs tmp /tmp
dmesg -n 1
echo "@@CPU $(grep -m1 '^model name' /proc/cpuinfo | cut -d: -f2-) |$(grep -m1 '^flags' /proc/cpuinfo | tr ' ' '\n' | grep -E '^avx512(f|dq|vl|ifma)$' | tr '\n' ' ')"
cd /work
sh /job.sh
echo "@@DONE"
sleep 2
poweroff -f
EOF
chmod +x "$root"/init
(cd "$root" && find . | cpio -o -H newc --quiet) > "$work"/initrd

# A FAT disk without partitions, booted by syslinux, a whole number of
# 16-head, 63-sector cylinders (504 Kb each). The kernel line: Bochs 2.7's
# Tiger Lake describes PKRU and the compacted XSAVE size wrongly (without
# clearcpuid 515, 516, 321 and 323 Linux turns XSAVE off and AVX-512
# faults), and with FSRM (580) the guest hangs early.
need_kb=$(( ($(stat -c %s "$kernel") + $(stat -c %s "$work"/initrd)) / 1024 + 2048 ))
cyl=$(( need_kb / 504 + 1 ))
mkfs.vfat -C "$work"/boot.img $(( cyl * 504 )) >/dev/null
cat > "$work"/syslinux.cfg <<EOF
DEFAULT linux
PROMPT 0
TIMEOUT 0
LABEL linux
  KERNEL vmlinuz
  INITRD initrd
  APPEND console=ttyS0,115200 panic=-1 rdinit=/init nokaslr mitigations=off clearcpuid=515,516,321,323,580 lsm=capability init_on_alloc=0 quiet loglevel=1
EOF
export MTOOLS_SKIP_CHECK=1
mcopy -i "$work"/boot.img "$kernel" ::vmlinuz
mcopy -i "$work"/boot.img "$work"/initrd ::initrd
mcopy -i "$work"/boot.img "$work"/syslinux.cfg ::syslinux.cfg
syslinux --install "$work"/boot.img

# No sound (Bochs's ALSA mixer thread aborts where there is no sound card)
# and a VNC display nobody opens (the only display Debian's bochs has built
# in); the clock runs by instructions, so the guest's time is not the host's.
cat > "$work"/bochsrc <<EOF
megs: 1024
romimage: file=$bios
vgaromimage: file=$vgabios
cpu: model=tigerlake, count=1, ips=200000000, reset_on_triple_fault=0
clock: sync=none, time0=local
sound: driver=dummy
speaker: enabled=0
pci: enabled=1, chipset=i440fx
display_library: rfb, options="timeout=0"
ata0: enabled=1, ioaddr1=0x1f0, ioaddr2=0x3f0, irq=14
ata0-master: type=disk, path=$work/boot.img, mode=flat, cylinders=$cyl, heads=16, spt=63
boot: disk
com1: enabled=1, mode=file, dev=$work/serial.txt
log: $work/bochs.log
panic: action=fatal
error: action=report
info: action=report
debug: action=ignore
mouse: enabled=0
EOF
# Debian's Bochs has its debugger built in and stops at the first
# instruction: its command file says continue.
echo c > "$work"/debugger.rc

start=$(date +%s)
# The display takes the first free port of 5900-5949; where there is none,
# Bochs ends at once: try again.
for attempt in 1 2 3 4 5; do
  : > "$work"/serial.txt
  bochs-bin -q -f "$work"/bochsrc -rc "$work"/debugger.rc > "$work"/bochs.out 2>&1 < /dev/null &
  bochs_pid=$!
  sleep 3
  kill -0 $bochs_pid 2>/dev/null || ! grep -q 'could not bind' "$work"/bochs.out || {
    wait $bochs_pid 2>/dev/null || true
    bochs_pid=
    echo "ifma_guest: no free display port, trying again ($attempt)" >&2
    sleep $(( attempt * 5 ))
    continue
  }
  break
done
[ -n "$bochs_pid" ] || die "Bochs found no free display port"
finished=no
while kill -0 $bochs_pid 2>/dev/null; do
  if grep -q '^@@DONE' "$work"/serial.txt; then finished=yes; break; fi
  [ $(( $(date +%s) - start )) -le "$timeout" ] || break
  sleep 2
done
grep -q '^@@DONE' "$work"/serial.txt && finished=yes
kill $bochs_pid 2>/dev/null || true
wait $bochs_pid 2>/dev/null || true
bochs_pid=
seconds=$(( $(date +%s) - start ))

tr -d '\r' < "$work"/serial.txt > "$work"/serial.clean
sed -n 's/^@@CPU //p' "$work"/serial.clean | sed 's/^/ifma_guest: guest processor: /'
sed -n '/^@@RUN /,$p' "$work"/serial.clean | grep -v '^@@DONE'
failed=0
ran=()
for name in arith mulmod kernels cpu $(for s in "${sieves[@]}"; do echo "${s%%|*}"; done); do
  rc=$(sed -n "s/^@@RC $name \([0-9]*\)$/\1/p" "$work"/serial.clean)
  out=$(sed -n "/^@@RUN $name$/,/^@@RC /p" "$work"/serial.clean)
  if [ -z "$rc" ]; then
    ran+=("$name: did not finish"); failed=1
  elif [ "$rc" != 0 ]; then
    ran+=("$name: FAILED (status $rc)"); failed=1
  elif grep -q '^\[  SKIPPED \]' <<< "$out"; then
    ran+=("$name: a test SKIPPED on a processor with the instructions"); failed=1
  else
    ran+=("$name: passed")
  fi
done
echo "ifma_guest: ran on the emulated processor (${seconds} s):"
echo "  arith_test --gtest_filter=$arith_filter"
echo "  mulmod_methods_test --gtest_filter=$mulmod_filter"
echo "  avx512_kernels_x86_test --gtest_filter=Avx512Instructions.*:Avx512Model.*"
echo "  cpu_x86_test"
for s in "${sieves[@]}"; do IFS='|' read -r name file args <<< "$s"; echo "  tervin -i $file $args (factors against the host's)"; done
printf '  %s\n' "${ran[@]}"
cat <<'EOF'
ifma_guest: left out here (each runs natively in CI's other builds):
  the typed tests of the other policies and of the lane models, and
  Avx512Build.only_the_kernels_use_avx512_registers (it reads the program, not the processor);
  sieve_e2e_test's AVX-512 sieves, some 13 minutes here: the sieves above stand for them;
  the run-control tests (files, signals, threads), the same on every code path.
EOF
if [ $finished != yes ]; then
  tail -20 "$work"/bochs.out >&2 || true
  die "the guest did not finish within $timeout s"
fi
[ $failed = 0 ] || die "a run failed on the emulated processor"
echo "ifma_guest: every run passed."
