# The runtime font loader over loopback HTTPS. A fixture makes a throw-away test CA first; only the
# test's loader trusts it.
set(runtime_font_tls_dir ${CMAKE_BINARY_DIR}/test-tls/runtime-font)
add_test(NAME runtime_font_tls_setup COMMAND ${CMAKE_CURRENT_LIST_DIR}/make-test-tls.sh ${runtime_font_tls_dir})
set_tests_properties(runtime_font_tls_setup PROPERTIES FIXTURES_SETUP runtime_font_tls LABELS integration)
wavorly_test(tst_runtime_font SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_runtime_font.cpp LIBS wavorly_services
    LABELS integration
    ENV "WAVORLY_TEST_TLS_DIR=${runtime_font_tls_dir};WAVORLY_BUNDLED_FONT=${PROJECT_SOURCE_DIR}/qml/fonts/LeagueSpartan-Black.otf")
set_tests_properties(tst_runtime_font PROPERTIES FIXTURES_REQUIRED runtime_font_tls)
