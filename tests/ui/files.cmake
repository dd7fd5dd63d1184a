# The built program against hostile files beside it: FIFOs, stale temporary
# files, and whether its memory can be dumped.
set(_files ${CMAKE_CURRENT_LIST_DIR})
nuvari_test(test_program_files SOURCES ${_files}/test_program_files.cpp LIBS nuvari_settings)
target_compile_definitions(test_program_files PRIVATE NUVARI_BINARY="$<TARGET_FILE:nuvari>")
add_dependencies(test_program_files nuvari)
