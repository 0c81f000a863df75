# The account rule's table: every screen that shows one account's data, across a token refresh at the real
# OpenID Connect provider (of the "oidc" fixture) and across a change of account, on every frame.
set(account_changes_oidc_state ${CMAKE_BINARY_DIR}/test-services/oidc)
wavorly_test(tst_account_changes_ui SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_account_changes_ui.cpp
    LIBS wavorly_app LABELS ui TIMEOUT 480 ENV WAVORLY_TEST_OIDC_DIR=${account_changes_oidc_state}
    LSAN_OPTIONS=suppressions=${CMAKE_BINARY_DIR}/lsan-quick-textures.supp:print_suppressions=0)
set_tests_properties(tst_account_changes_ui PROPERTIES FIXTURES_REQUIRED oidc RESOURCE_LOCK oidc_grants)
