#!/bin/sh
# Runs a command and passes only when it exits with the expected status and a
# line of its output (standard output and error together) matches the pattern
# (grep -E). Either alone is not enough: a crash can print the right text, and
# the right status can come with the wrong text.
#
#   tests/expect_exit.sh STATUS PATTERN COMMAND [ARG…]
[ $# -ge 3 ] || { echo "usage: $0 STATUS PATTERN COMMAND [ARG...]" >&2; exit 2; }
expected=$1
pattern=$2
shift 2
output=$("$@" 2>&1)
status=$?
printf '%s\n' "$output"
if [ "$status" -ne "$expected" ]; then
  echo "expect_exit: exit status $status, expected $expected" >&2
  exit 1
fi
if ! printf '%s\n' "$output" | grep -Eq -- "$pattern"; then
  echo "expect_exit: no line matches $pattern" >&2
  exit 1
fi
