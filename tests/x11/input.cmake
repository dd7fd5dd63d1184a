# Keyboard: tab stops, Alt letters under non-Latin layouts, held keys; the
# window manager state of an auto start without a tray; the panels' text at a
# scale factor of 2; the exit box that waits for an answer on a desktop; the
# options view's pages of several host names; a refused name once the last
# name still checking is removed.
foreach(_t tab_stops alt_layouts held_key autostart_no_tray hidpi_panels exit_box options_pages stopped_name)
  add_test(NAME x11_${_t} COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/${_t}.sh)
  set_tests_properties(x11_${_t} PROPERTIES
    ENVIRONMENT "NUVARI=$<TARGET_FILE:nuvari>;NUVARI_ENCODE=$<TARGET_FILE:e2e_encode_password>"
    TIMEOUT 120 RESOURCE_LOCK x_server)
endforeach()
# "Keep password in keyring" clicked in the real program, with gnome-keyring-daemon on a private session bus.
add_test(NAME x11_keyring_tick COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/keyring_tick.sh)
set_tests_properties(x11_keyring_tick PROPERTIES
  ENVIRONMENT "NUVARI=$<TARGET_FILE:nuvari>;NUVARI_ENCODE=$<TARGET_FILE:e2e_encode_password>"
  TIMEOUT 120 RESOURCE_LOCK x_server)
