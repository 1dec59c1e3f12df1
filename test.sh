#!/usr/bin/env bash
# Installs what is missing, builds and runs every test.
#   ./test.sh             release build in build/
#   ./test.sh --sanitize  AddressSanitizer + UndefinedBehaviorSanitizer build in build-asan/
#   ./test.sh --fuzz      libFuzzer targets (clang, sanitizers) in build-fuzz/, run once over
#                         every fixture and crasher of their formats
set -euo pipefail
cd "$(dirname "$0")"

mode=default
case "${1:-}" in
  --sanitize) mode=asan ;;
  --fuzz) mode=fuzz ;;
  "") ;;
  *) echo "usage: $0 [--sanitize | --fuzz]" >&2; exit 2 ;;
esac

./scripts/install-deps.sh
# Modules depend one way; an include that points up fails here, before anything is built.
python3 scripts/check-includes.py
cmake --preset "$mode" >/dev/null
cmake --build --preset "$mode"

if [ "$mode" = fuzz ]; then
  for target in build-fuzz/bin/fuzz_*; do
    format=${target##*/fuzz_}
    echo "== $target over tests/data/$format"
    "$target" -runs=0 "tests/data/$format" "tests/data/$format/bad"
  done
  exit 0
fi

if [ "$mode" = asan ]; then
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:allocator_may_return_null=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
fi
ctest --preset "$mode" -j "$(nproc)"
