# The built program against hostile files beside it: FIFOs, stale temporary
# files, and whether its memory can be dumped.
set(_files ${CMAKE_CURRENT_LIST_DIR})
nuvari_test(test_program_files SOURCES ${_files}/test_program_files.cpp LIBS nuvari_settings)
target_compile_definitions(test_program_files PRIVATE NUVARI_BINARY="$<TARGET_FILE:nuvari>")
add_dependencies(test_program_files nuvari)

# The built program against a loopback update server, with an activity log it
# cannot write (locked, or a full disk), and its records on disk while it runs.
find_package(Qt6 REQUIRED COMPONENTS DBus)
nuvari_test(test_program_records TIMEOUT 600 SOURCES ${_files}/test_program_records.cpp
  LIBS nuvari_settings nuvari_test_support Qt6::DBus)
target_compile_definitions(test_program_records PRIVATE NUVARI_BINARY="$<TARGET_FILE:nuvari>")
add_dependencies(test_program_records nuvari)

# The built program with its password in gnome-keyring-daemon on a private
# session bus: read, locked at start then opened, the service gone, and a
# file without the keyring untouched.
nuvari_test(test_program_keyring TIMEOUT 300 SOURCES ${_files}/test_program_keyring.cpp
  LIBS nuvari_settings nuvari_keyring nuvari_test_support nuvari_secret_service)
target_compile_definitions(test_program_keyring PRIVATE NUVARI_BINARY="$<TARGET_FILE:nuvari>")
add_dependencies(test_program_keyring nuvari)
