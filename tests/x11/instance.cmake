# One Nuvari per settings folder: starts in one folder, in two, after a kill -9.
add_test(NAME x11_single_instance COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/single_instance.sh)
set_tests_properties(x11_single_instance PROPERTIES
  ENVIRONMENT "NUVARI=$<TARGET_FILE:nuvari>" TIMEOUT 180 RESOURCE_LOCK x_server)
