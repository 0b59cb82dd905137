# Sourced by the shell tests: `check WHAT CONDITION` evaluates CONDITION, counts it in $passed or
# $failed, and on failure prints WHAT with the standard error the last step left in $work/stderr.
# shellcheck shell=bash
passed=0 failed=0
check() {
    if eval "$2"; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        echo "FAILED: $1 ($2)" >&2
        sed 's/^/    /' "${work:?}/stderr" >&2
    fi
}
