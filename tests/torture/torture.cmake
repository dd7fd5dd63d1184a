# Shutdown and load torture on the real window; meant for the sanitizer build.
nuvari_test(test_torture SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_torture.cpp
  LIBS nuvari_ui nuvari_test_support TIMEOUT 900)
target_compile_definitions(test_torture PRIVATE NUVARI_BINARY="$<TARGET_FILE:nuvari>")
add_dependencies(test_torture nuvari)
