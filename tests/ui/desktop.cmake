# Notices, wake-ups and the autostart entry: the real window.
set(_desktop ${CMAKE_CURRENT_LIST_DIR})
nuvari_test(test_desktop SOURCES ${_desktop}/test_desktop.cpp LIBS nuvari_ui nuvari_test_support)

# logind's wake-up signal through a private dbus-daemon standing in for the
# system bus; and the same without any system bus. One process each: Qt keeps
# one system bus connection per process.
find_package(Qt6 REQUIRED COMPONENTS DBus)
add_executable(test_desktop_dbus ${_desktop}/test_desktop_dbus.cpp)
target_link_libraries(test_desktop_dbus PRIVATE nuvari_common nuvari_ui Qt6::DBus Qt6::Test)
add_test(NAME test_desktop_dbus_resume COMMAND test_desktop_dbus resumeFromLogind)
add_test(NAME test_desktop_dbus_nobus COMMAND test_desktop_dbus withoutSystemBus)
set_tests_properties(test_desktop_dbus_resume test_desktop_dbus_nobus PROPERTIES
  ENVIRONMENT "QT_QPA_PLATFORM=offscreen;DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent/nuvari-test-bus"
  TIMEOUT 60)
