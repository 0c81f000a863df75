# The capture holder and the station player's record button, over a scripted capture session.
wavorly_test(tst_recording_notifier SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_recording_notifier.cpp
    LIBS wavorly_providers LABELS unit)
# The recordings client on the wire, the library and folders state, and the upload's flat memory.
wavorly_test(tst_recordings_api SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_recordings_api.cpp
    LIBS wavorly_services LABELS unit)
wavorly_test(tst_recordings_state SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_recordings_state.cpp
    LIBS wavorly_providers wavorly_app LABELS unit)
# Its own process, so that its memory is measured from a quiet start; ASan's quarantine of freed
# pieces would otherwise count as growth (it holds a quarter of a gigabyte by default).
wavorly_test(tst_recordings_upload_memory SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_recordings_upload_memory.cpp
    LIBS wavorly_services LABELS unit)
set_tests_properties(tst_recordings_upload_memory PROPERTIES
    ENVIRONMENT_MODIFICATION "ASAN_OPTIONS=string_append::quarantine_size_mb=0")
# The offline copies' registry as stored, and the names a copy's task and file get.
wavorly_test(tst_recording_downloads SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_recording_downloads.cpp
    LIBS wavorly_providers LABELS unit)
# The microphone take holder over a scripted recorder and a manual clock; titles in a fixed time zone.
wavorly_test(tst_mic_recording_notifier SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_mic_recording_notifier.cpp
    LIBS wavorly_providers LABELS unit ENV "TZ=Europe/Berlin")
# The upload queue over the stand-in's library: order, refusals, retries, dismissals, stalls.
wavorly_test(tst_uploads SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_uploads.cpp
    LIBS wavorly_providers wavorly_standin LABELS unit)
# Saving a recording to a file of the user's choice; the proposed names in a zone far from UTC.
wavorly_test(tst_recording_file_saver SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_recording_file_saver.cpp
    LIBS wavorly_providers wavorly_standin LABELS unit ENV "TZ=Asia/Kolkata")
# The recordings list's orders, filter and row texts; local times in a fixed zone.
wavorly_test(tst_recording_rules SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_recording_rules.cpp
    LIBS wavorly_providers LABELS unit ENV "TZ=Europe/Berlin")
# Lists applied row by row (the recordings rows, the filtered list): signals and persistent indexes.
wavorly_test(tst_keyed_rows SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_keyed_rows.cpp
    LIBS wavorly_providers LABELS unit)
