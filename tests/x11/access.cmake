# A screen reader's view: the real program on the desktop's accessibility bus,
# read and worked through it. Skipped (77) where the bus cannot start.
add_test(NAME x11_access_tree COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/access_tree.sh)
set_tests_properties(x11_access_tree PROPERTIES
  ENVIRONMENT "NUVARI=$<TARGET_FILE:nuvari>"
  TIMEOUT 300 RESOURCE_LOCK x_server SKIP_RETURN_CODE 77)
