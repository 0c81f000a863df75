# The run command's stand-in program with its data file, stopped and started again.
wavorly_test(tst_standin_data_file SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_standin_data_file.cpp
    LABELS integration TIMEOUT 120)
target_compile_definitions(tst_standin_data_file PRIVATE WAVORLY_STANDIN_PROGRAM="$<TARGET_FILE:wavorly-standin>")
add_dependencies(tst_standin_data_file wavorly-standin)

# The run command's sign-in provider with its data file, restarted, and its account pages.
wavorly_test(tst_provider_data_file SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_provider_data_file.cpp
    LIBS wavorly_quillon wavorly_providers LABELS integration TIMEOUT 120)
target_compile_definitions(tst_provider_data_file PRIVATE
    WAVORLY_PROVIDER_SCRIPT="${PROJECT_SOURCE_DIR}/tests/services/oidc/provider.mjs")
