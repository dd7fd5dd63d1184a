# nuvari.ini near its size limit: time and memory of one start and one exit.
add_executable(bench_inifile ${CMAKE_CURRENT_LIST_DIR}/bench_inifile.cpp)
target_link_libraries(bench_inifile PRIVATE nuvari_common nuvari_settings)
add_custom_target(bench_inifile_run COMMAND bench_inifile DEPENDS bench_inifile COMMENT "bench_inifile" VERBATIM)
add_dependencies(bench bench_inifile_run)
