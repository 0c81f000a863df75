# The secure store against a real Secret Service keyring, in a private D-Bus session.
add_executable(tst_secure_store ${CMAKE_CURRENT_LIST_DIR}/tst_secure_store.cpp)
target_link_libraries(tst_secure_store PRIVATE Qt6::Test wavorly_testsupport wavorly_platform wavorly_app)
wavorly_share_pch(tst_secure_store wavorly_platform wavorly_app)
add_test(NAME tst_secure_store COMMAND ${PROJECT_SOURCE_DIR}/scripts/with-keyring $<TARGET_FILE:tst_secure_store>)
set_tests_properties(tst_secure_store PROPERTIES TIMEOUT 120 LABELS integration
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
