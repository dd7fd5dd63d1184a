# The window, its skins and panels, start-up and shutdown.
set(_window ${CMAKE_CURRENT_LIST_DIR})
find_package(Qt6 REQUIRED COMPONENTS Network)   # loopback servers
nuvari_test(test_window SOURCES ${_window}/test_window.cpp LIBS nuvari_ui Qt6::Network)

# Runs the built program itself.
nuvari_test(test_shutdown SOURCES ${_window}/test_shutdown.cpp LIBS nuvari_settings Qt6::Network)
target_compile_definitions(test_shutdown PRIVATE NUVARI_BINARY="$<TARGET_FILE:nuvari>"
  NUVARI_HANG_RESOLVER="$<TARGET_FILE:nuvari_hang_resolver>")
add_dependencies(test_shutdown nuvari nuvari_hang_resolver)

# The panels once more at a scale factor of 2 (200 % display scaling).
add_test(NAME test_window_scale2 COMMAND test_window panelsAtScreenRatio skipCountDrawsAsAFreshPanel)
set_tests_properties(test_window_scale2 PROPERTIES
  ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_SCALE_FACTOR=2;XDG_CONFIG_HOME=${CMAKE_BINARY_DIR}/test-config/test_window_scale2"
  TIMEOUT 300)
