# Shutdown and load torture on the real window; meant for the sanitizer build.
nuvari_test(test_torture SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_torture.cpp
  LIBS nuvari_ui nuvari_test_support TIMEOUT 900)
