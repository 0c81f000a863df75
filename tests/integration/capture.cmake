# Stream capture against a hostile loopback station of crafted bytes, and against a real Icecast.
wavorly_test(tst_stream_capture SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_stream_capture.cpp
    LIBS wavorly_services LABELS integration TIMEOUT 90)
# Three CTest entries over one executable, so each stays well under a minute: the MP3 and AAC ones here...
wavorly_test(tst_stream_capture_icecast SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_stream_capture_icecast.cpp
    LIBS wavorly_services LABELS integration TIMEOUT 120
    ARGS icyTracksFollowTitles mp3SourceGoneEndsTheCapture)
# ...the Ogg mounts with ICY titles woven in...
add_test(NAME tst_stream_capture_icecast_ogg COMMAND tst_stream_capture_icecast oggSplitsIntoDecodableFiles)
set_tests_properties(tst_stream_capture_icecast_ogg PROPERTIES TIMEOUT 120 LABELS integration)
# ...and chained Ogg streams from a real source client.
add_test(NAME tst_stream_capture_icecast_chain COMMAND tst_stream_capture_icecast oggChainSplitsByLink)
set_tests_properties(tst_stream_capture_icecast_chain PROPERTIES TIMEOUT 120 LABELS integration)
# The capture through the container: tracks uploaded to the stand-in's library, nothing left behind.
wavorly_test(tst_capture_to_library SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_capture_to_library.cpp
    LIBS wavorly_app wavorly_standin LABELS integration TIMEOUT 120
    ARGS threeTitleChangesGiveThreeUploads aFailedUploadWaitsForTheNextStart quittingWhileRecordingKeepsTheLastTrack
         aWriteErrorKeepsWhatWasWritten)
# A real full disk: a small tmpfs in a mount namespace of the test's own (skipped where it cannot mount).
add_test(NAME tst_capture_full_disk COMMAND tst_capture_to_library aFullDiskKeepsTheTrackAndItsRecord)
set_tests_properties(tst_capture_full_disk PROPERTIES TIMEOUT 120 LABELS integration
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
# A process of its own: the test must not ignore SIGXFSZ itself there.
add_test(NAME tst_capture_file_size_limit COMMAND tst_capture_to_library aFileSizeLimitDoesNotEndTheApp)
set_tests_properties(tst_capture_file_size_limit PROPERTIES TIMEOUT 120 LABELS integration
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
# The app's own code killed with SIGKILL at random moments and started again: one entry per moment, so
# each stays around a minute and two of them can run at once.
wavorly_test(tst_crash_recovery SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_crash_recovery.cpp
    LIBS wavorly_app wavorly_standin LABELS integration TIMEOUT 240 ARGS killedDuringUploads)
foreach(moment killedDuringACapture killedWhileSavingPreferences killedWhileSavingAlarms)
    add_test(NAME tst_crash_recovery_${moment} COMMAND tst_crash_recovery ${moment})
    set_tests_properties(tst_crash_recovery_${moment} PROPERTIES TIMEOUT 240 LABELS integration
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endforeach()
# ...and chains played by ices2, measured against every page the server sent.
add_test(NAME tst_stream_capture_icecast_ices COMMAND tst_stream_capture_icecast icesChainPagesAreTheStations)
set_tests_properties(tst_stream_capture_icecast_ices PROPERTIES TIMEOUT 180 LABELS integration)
