# Shared test services, started once per test run. Sourced by scripts/test.
# Each service writes what tests need to find it into $WAVORLY_TEST_SERVICES (a folder) and the
# environment, and is stopped by stop_test_services.

_service_pids=()

start_test_services() {
    export WAVORLY_TEST_SERVICES="$1"
    rm -rf "$WAVORLY_TEST_SERVICES"
    mkdir -p "$WAVORLY_TEST_SERVICES"
}

stop_test_services() {
    local pid
    for pid in "${_service_pids[@]:-}"; do
        [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
    done
    for pid in "${_service_pids[@]:-}"; do
        [ -n "$pid" ] && wait "$pid" 2>/dev/null || true
    done
    _service_pids=()
}
