# The built program under a virtual X server with a window manager (Xvfb,
# openbox, optionally trayer), driven and checked with xdotool and xprop.
set(_x11 ${CMAKE_CURRENT_LIST_DIR})
function(nuvari_x11_test name script)
  add_test(NAME ${name} COMMAND bash ${_x11}/${script} ${ARGN})
  set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 180)
endfunction()

nuvari_x11_test(x11_autostart_no_tray test_autostart_no_tray.sh
  $<TARGET_FILE:nuvari> $<TARGET_FILE:e2e_encode_password>)
