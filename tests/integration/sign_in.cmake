# Sign-in against a real OpenID Connect provider (tests/services/oidc) on 127.0.0.1, shared by the tests
# that need it through a CTest fixture.
set(oidc_state ${CMAKE_BINARY_DIR}/test-services/oidc)
add_test(NAME oidc_provider_start COMMAND ${PROJECT_SOURCE_DIR}/scripts/test-oidc-provider start ${oidc_state})
add_test(NAME oidc_provider_stop COMMAND ${PROJECT_SOURCE_DIR}/scripts/test-oidc-provider stop ${oidc_state})
set_tests_properties(oidc_provider_start PROPERTIES FIXTURES_SETUP oidc LABELS integration TIMEOUT 120)
set_tests_properties(oidc_provider_stop PROPERTIES FIXTURES_CLEANUP oidc LABELS integration)

wavorly_test(tst_sign_in SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_sign_in.cpp LIBS wavorly_app LABELS integration
    ENV WAVORLY_TEST_OIDC_DIR=${oidc_state}
        WAVORLY_TEST_OIDC_SERVICE=${PROJECT_SOURCE_DIR}/tests/services/oidc)
set_tests_properties(tst_sign_in PROPERTIES FIXTURES_REQUIRED oidc RESOURCE_LOCK oidc_grants)
