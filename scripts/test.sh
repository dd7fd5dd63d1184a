#!/usr/bin/env bash
# Builds Nuvari and runs every test twice: a plain build (plus the packaging
# checks), then one with AddressSanitizer and UndefinedBehaviorSanitizer that
# fails on any report; then the program end to end against nginx, and each
# fuzz target for a bounded time.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh" test
jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen

echo "== plain build"
cmake -S "$root" -B "$root/build/test" -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build "$root/build/test" -j"$jobs"
summary=$(mktemp)
trap 'rm -f "$summary"' EXIT
ctest --test-dir "$root/build/test" --output-on-failure -j"$jobs" | tee -a "$summary"
"$root/packaging/check.sh" "$root/build/test"

echo "== sanitizer build"
cmake -S "$root" -B "$root/build/asan" -DCMAKE_BUILD_TYPE=Debug \
      -DNUVARI_SANITIZE=ON -DNUVARI_WERROR=ON -DNUVARI_BUILD_BENCH=OFF >/dev/null
cmake --build "$root/build/asan" -j"$jobs"
# intercept_tls_get_addr=0: up to GCC 13 and LLVM 16 the runtime's __tls_get_addr
# interceptor can mistake a thread's dynamic TLS for an old glibc header, and the
# leak check at exit then dies ("Tracer caught signal 11", status 1) having found
# nothing. Debian 12's compilers are among them.
export ASAN_OPTIONS=halt_on_error=1:abort_on_error=0:detect_leaks=1:intercept_tls_get_addr=0
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export LSAN_OPTIONS=suppressions=$root/tests/lsan.supp:print_suppressions=0
ctest --test-dir "$root/build/asan" --output-on-failure -j"$jobs" | tee -a "$summary"

echo "== end to end: the program against nginx"
"$root/scripts/e2e.sh"
echo "== end to end: the program against each service's stand-in"
"$root/scripts/e2e_providers.sh"

echo "== fuzzing (clang, AddressSanitizer and UndefinedBehaviorSanitizer)"
"$root/scripts/fuzz.sh" 30

# Both ctest runs passed to get here (pipefail): one closing line for them.
total=0
for n in $(sed -n 's/.*tests passed, 0 tests failed out of \([0-9]*\).*/\1/p' "$summary"); do
  total=$((total + n))
done
echo "all checks done; ctest runs (plain and sanitizer):"
echo "${total} passed, 0 failed"
