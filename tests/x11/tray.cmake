# The tray icon on the desktop: restores from an XEmbed tray (trayer), and a
# StatusNotifier tray's menu, activation and notices over a private session
# bus whose watcher, host and notification server are test_tray_sni itself.
find_package(Qt6 REQUIRED COMPONENTS DBus Test)
add_executable(test_tray_sni ${CMAKE_CURRENT_LIST_DIR}/test_tray_sni.cpp)
target_link_libraries(test_tray_sni PRIVATE nuvari_common nuvari_settings nuvari_test_support Qt6::DBus Qt6::Test)
target_compile_definitions(test_tray_sni PRIVATE NUVARI_BINARY="$<TARGET_FILE:nuvari>")
add_dependencies(test_tray_sni nuvari)

# A tray that starts after the program, or restarts; a double click beside
# another program's icon; all of it again in lxqt-panel's StatusNotifier tray.
foreach(_t tray_restore tray_sni tray_late tray_double_click tray_lxqt)
  add_test(NAME x11_${_t} COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/${_t}.sh)
endforeach()
set_tests_properties(x11_tray_restore x11_tray_sni x11_tray_late x11_tray_double_click x11_tray_lxqt PROPERTIES
  ENVIRONMENT "NUVARI=$<TARGET_FILE:nuvari>;NUVARI_SNI_TEST=$<TARGET_FILE:test_tray_sni>"
  TIMEOUT 180 RESOURCE_LOCK x_server)
