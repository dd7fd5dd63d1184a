# The window: DrawList's cost against the list's length, and resident memory
# after start-up with the window shown.
add_executable(bench_window ${CMAKE_CURRENT_LIST_DIR}/bench_window.cpp)
target_link_libraries(bench_window PRIVATE nuvari_common nuvari_ui Qt6::Test)
add_custom_target(bench_window_run
  COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen $<TARGET_FILE:bench_window>
  DEPENDS bench_window
  COMMENT "bench_window"
  VERBATIM)
add_dependencies(bench bench_window_run)
# The skin pictures: painted as held (3 bytes a pixel) against converted once.
add_executable(bench_pictures ${CMAKE_CURRENT_LIST_DIR}/bench_pictures.cpp)
target_link_libraries(bench_pictures PRIVATE nuvari_ui)
add_custom_target(bench_pictures_run
  COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen $<TARGET_FILE:bench_pictures>
  DEPENDS bench_pictures
  COMMENT "bench_pictures"
  VERBATIM)
add_dependencies(bench bench_pictures_run)
