wavorly_test(tst_json SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_json.cpp LIBS wavorly_core LABELS unit)
wavorly_test(tst_device_identity SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_device_identity.cpp
    LIBS wavorly_app LABELS unit)
wavorly_test(tst_crash_reporter SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_crash_reporter.cpp LIBS wavorly_core LABELS unit)
wavorly_test(tst_mpv_loader SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_mpv_loader.cpp LIBS wavorly_audio LABELS unit)
wavorly_test(tst_async SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_async.cpp LIBS wavorly_core LABELS unit)
wavorly_test(tst_whole_text_checks SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_whole_text_checks.cpp
    LIBS wavorly_core wavorly_models LABELS unit)
wavorly_test(tst_owner_only_files SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_owner_only_files.cpp
    LIBS wavorly_core LABELS unit)
# Written times on a machine east of UTC.
wavorly_test(tst_json_time_zone SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_json_time_zone.cpp
    LIBS wavorly_core wavorly_models LABELS unit ENV "TZ=Asia/Kolkata")
# The preferences' lock file: a killed writer's costs no wait, a live writer's never blocks a write long.
wavorly_test(tst_preferences_lock SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_preferences_lock.cpp
    LIBS wavorly_core LABELS unit)
# FFmpeg loaded on first use; also lists what the app's binary maps before main.
wavorly_test(tst_ffmpeg_loader SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_ffmpeg_loader.cpp LIBS wavorly_platform
    LABELS unit ENV "WAVORLY_APP_BINARY=$<TARGET_FILE:wavorly>")
add_dependencies(tst_ffmpeg_loader wavorly)
# The moments screens show, in three locales, on a machine an hour east of UTC.
wavorly_test(tst_date_time_text SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_date_time_text.cpp
    LIBS wavorly_core LABELS unit ENV "TZ=Europe/Berlin")
# The file dialogs' first folder, with real Qt file dialogs offscreen.
wavorly_test(tst_file_dialogs SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_file_dialogs.cpp
    LIBS wavorly_platform Qt6::Widgets LABELS unit)
