#!/usr/bin/env bash
# The emulated lane's machine (scripts/vm/run.sh, scripts/vm/guest-init),
# booted for real with small jobs, in the cases that would turn a good job into
# a failed run:
#   - the disk goes away as the power-off begins: the guest-init takes the disk
#     away itself just before it, when the job leaves fault-disk-gone in the
#     run folder; the job's status must still come back;
#   - a boot stops on its way to the job (here: its processors are paused
#     through QEMU's monitor): the machine is booted again, the job runs once
#     and its status counts, and the stopped boot's console is kept with its
#     processors' registers;
#   - no boot reaches the job within the deadline: three boots, then a failure
#     that says so, and the job never ran.
# Runs on the host in the VM lane (scripts/test.sh); makes the machine's image
# if there is none.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=${ZORVET_BUILD:-$ROOT/build}
mkdir -p "$BUILD"
BUILD=$(cd "$BUILD" && pwd)
work=$BUILD/vm-machine-test
rm -rf "$work"; mkdir -p "$work"
export ZORVET_BUILD=$BUILD ZORVET_VM_TIMEOUT=900
fails=0 case_fails=0
fail() { echo "FAIL: $case_name: $*" >&2; fails=$((fails + 1)); }
expect_in() { # TEXT WHAT
  grep -qF -- "$1" "$work/out" || fail "the output lacks '$1' ($2)"
}

# machine JOB_LINES...: runs a job of these lines in the machine; its output in
# $work/out, run.sh's status in $rc. Leaves run.sh in the background when
# $background is set ($pid).
machine() {
  printf '%s\n' "$@" > "$work/job.sh"
  rc=0
  if [ -n "${background:-}" ]; then
    bash "$ROOT/scripts/vm/run.sh" "$work/job.sh" > "$work/out" 2>&1 &
    pid=$!
  else
    bash "$ROOT/scripts/vm/run.sh" "$work/job.sh" > "$work/out" 2>&1 || rc=$?
  fi
}
# done_case: the output of a case that failed.
done_case() { [ $fails = $case_fails ] || sed 's/^/  | /' "$work/out" >&2; case_fails=$fails; }

case_name="the disk goes away as the power-off begins"
machine 'echo "the job ran"' ': > /zorvet-run/fault-disk-gone' 'exit 7'
[ $rc = 7 ] || fail "run.sh ended with $rc, not the job's 7"
expect_in "the job ran" "the job's output"
expect_in "vm: the job ended with status 7" "the status came back"
done_case

case_name="a boot that stops on its way is made again"
: > "$work/ran"
background=1 ZORVET_VM_BOOT_DEADLINE=45 \
  machine "echo ran >> $(printf %q "$work/ran")" 'echo "the job ran"' 'exit 5'
# The first boot's QEMU, a child of run.sh, is paused through its monitor once
# the kernel has begun to write to the console.
qemu= console=
for _ in $(seq 120); do
  qemu=$(pgrep -P "$pid" -f qemu-system-x86_64 | head -1) && [ -n "$qemu" ] && break
  sleep 0.5
done
[ -z "$qemu" ] ||
  console=$(tr '\0' '\n' < "/proc/$qemu/cmdline" | sed -n 's/^file:\(.*console\.log\)$/\1/p')
for _ in $(seq 120); do
  [ -z "$console" ] || ! grep -qs 'Linux version' "$console" || break
  sleep 0.5
done
if [ -z "$qemu" ]; then
  fail "no QEMU started"
else
  sock=$(tr '\0' '\n' < "/proc/$qemu/cmdline" | sed -n 's/^unix:\(.*qmp\.sock\),.*/\1/p')
  python3 "$ROOT/scripts/vm/qmp.py" "$sock" stop >/dev/null ||
    fail "could not pause the machine through $sock"
fi
rc=0; wait "$pid" || rc=$?
[ $rc = 5 ] || fail "run.sh ended with $rc, not the job's 5"
expect_in "vm: boot 1 of 3 did not reach the job within 45 s" "the stopped boot is named"
expect_in "vm: booting again (boot 2 of 3)" "the new boot is said"
expect_in "CPU#0: RIP=" "where the stopped boot's processors were"
expect_in "vm: boot 2 reached the job" "the boot that ran the job is named"
expect_in "the job ran" "the job's output"
[ "$(cat "$work/ran")" = ran ] || fail "the job ran $(wc -l < "$work/ran") times, not once"
kept=$BUILD/vm-console-boot1.log
if [ ! -f "$kept" ]; then
  fail "the stopped boot's console is not kept in $kept"
else
  grep -q 'Linux version' "$kept" || fail "the kept console lacks the boot's lines"
  grep -q '^(qemu) info registers -a' "$kept" && grep -q 'RIP=' "$kept" ||
    fail "the kept console lacks the processors' registers"
fi
[ ! -e "$BUILD/vm-console-boot2.log" ] || fail "the boot that ran the job was kept as stopped"
done_case

case_name="no boot reaches the job"
rm -f "$work/ran"
ZORVET_VM_BOOT_DEADLINE=1 machine ": > $(printf %q "$work/ran")" 'exit 0'
[ $rc = 1 ] || fail "run.sh ended with $rc, not 1"
expect_in "vm: none of 3 boots reached the job within 1 s" "the failure says why"
expect_in "vm: booting again (boot 3 of 3)" "the third boot is said"
[ ! -e "$work/ran" ] || fail "the job ran"
for n in 1 2 3; do
  [ -f "$BUILD/vm-console-boot$n.log" ] || fail "boot $n's console is not kept"
done
done_case

[ $fails = 0 ] || { echo "the machine: $fails checks failed" >&2; exit 1; }
rm -rf "$work"
echo "the machine: all cases passed"
