# Tray icon, view switching, options panel and keys: the real window.
set(_views ${CMAKE_CURRENT_LIST_DIR})
foreach(_t test_tray test_views test_options test_keys test_access)
  nuvari_test(${_t} SOURCES ${_views}/${_t}.cpp LIBS nuvari_ui)
endforeach()
nuvari_test(test_host_pages SOURCES ${_views}/test_host_pages.cpp LIBS nuvari_ui nuvari_test_support)
# "Keep password in keyring" against gnome-keyring-daemon on a private session bus.
nuvari_test(test_keyring_window SOURCES ${_views}/test_keyring_window.cpp LIBS nuvari_ui nuvari_secret_service)
