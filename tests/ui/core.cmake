# Message list, activity log, update controller: plain functions first, then
# the real window.
set(_core ${CMAKE_CURRENT_LIST_DIR})
nuvari_test(test_timestamp SOURCES ${_core}/test_timestamp.cpp LIBS nuvari_ui)
nuvari_test(test_listpage SOURCES ${_core}/test_listpage.cpp LIBS nuvari_ui)
nuvari_test(test_messagelist SOURCES ${_core}/test_messagelist.cpp LIBS nuvari_ui)
nuvari_test(test_validreply SOURCES ${_core}/test_validreply.cpp LIBS nuvari_engine)
nuvari_test(test_messages SOURCES ${_core}/test_messages.cpp LIBS nuvari_ui)
nuvari_test(test_controller SOURCES ${_core}/test_controller.cpp LIBS nuvari_ui nuvari_test_support)
