# The tray icon on the desktop: restores from an XEmbed tray (trayer).
add_test(NAME x11_tray_restore COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/tray_restore.sh)
set_tests_properties(x11_tray_restore PROPERTIES
  ENVIRONMENT "NUVARI=$<TARGET_FILE:nuvari>"
  TIMEOUT 180 RESOURCE_LOCK x_server)
