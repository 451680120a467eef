#!/usr/bin/env bash
# Sets everything up, builds, and runs every test: page checks and unit tests, the C++ tests
# (unit and integration, against the local service and real proxies), the Windows build of the
# core, the local service and the installer under Wine, and the end-to-end suite in the real app under Xvfb. Exits non-zero when any
# of them fails.
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$here/build

# The end-to-end update tests point the client at a releases folder of the local service.
"$here/scripts/build.sh" "$build" -DQUILLMERE_TEST_UPDATE_OVERRIDE=ON || exit 1

failed=()
step() {
    local name=$1
    shift
    echo
    echo "=== $name"
    if ! "$@"; then
        failed+=("$name")
    fi
}

step "C++: formatting" bash -c "cd '$here' && git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror"
step "page: package.json has the project's version" node -e "
const project = require('$build/deployment.json').version;
const page = require('$here/page/package.json').version;
if (page !== project) {
  console.error('page/package.json has version ' + page + ', the CMake project ' + project);
  process.exit(1);
}"
step "page: type check and lint" bash -c "cd '$here/page' && npm run --silent check"
step "page: unit tests" bash -c "cd '$here/page' && npx vitest run"
step "C++: unit and integration tests" \
    ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)"
step "Windows: the core, the service and the installer under Wine" "$here/scripts/test-windows.sh" "$build/windows"
step "end-to-end: the real app" \
    env QUILLMERE_BUILD_DIR="$build" node "$here/e2e/run.mjs"

echo
if ((${#failed[@]})); then
    echo "FAILED: ${failed[*]}"
    exit 1
fi
echo "All test suites passed."
