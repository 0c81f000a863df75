# Where the focus goes when a popup closes, in a small scene under the window's PopupFocusReturn.
wavorly_test(tst_popup_focus_return SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_popup_focus_return.cpp
    LIBS wavorly_app LABELS ui)
