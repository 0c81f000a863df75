# The stand-in program of the run command with its data file, stopped and started again.
wavorly_test(tst_standin_data_file SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_standin_data_file.cpp
    LABELS integration TIMEOUT 120)
target_compile_definitions(tst_standin_data_file PRIVATE WAVORLY_STANDIN_PROGRAM="$<TARGET_FILE:wavorly-standin>")
add_dependencies(tst_standin_data_file wavorly-standin)
