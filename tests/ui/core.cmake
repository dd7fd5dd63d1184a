# Message list, activity log, update controller: the real window.
set(_core ${CMAKE_CURRENT_LIST_DIR})
nuvari_test(test_messages SOURCES ${_core}/test_messages.cpp LIBS nuvari_ui)
nuvari_test(test_controller SOURCES ${_core}/test_controller.cpp LIBS nuvari_ui nuvari_test_support)
