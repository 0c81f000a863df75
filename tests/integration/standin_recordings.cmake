# The stand-in's recordings library and folders over loopback through Qt's HTTP client (one upload is
# 200 MB, read from a temporary file).
wavorly_test(tst_standin_recordings SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_standin_recordings.cpp
    LABELS integration TIMEOUT 180)
