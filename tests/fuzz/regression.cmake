# Regular tests from the fuzzing: the findings as QtTest cases, and every fuzz
# target's checks replayed over its seeds (tests/fuzz/corpus/<target>/).
set(_fuzz_dir ${CMAKE_CURRENT_LIST_DIR})

nuvari_test(test_fuzz_findings SOURCES ${_fuzz_dir}/test_fuzz_findings.cpp LIBS nuvari_settings Qt6::Core)

# nuvari_fuzz_replay(<target> LIBS <targets...>)
function(nuvari_fuzz_replay name)
  cmake_parse_arguments(R "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(replay_${name} ${_fuzz_dir}/${name}.cpp ${_fuzz_dir}/replay_main.cpp ${R_SOURCES})
  target_link_libraries(replay_${name} PRIVATE nuvari_common ${R_LIBS})
  target_include_directories(replay_${name} PRIVATE ${_fuzz_dir} ${PROJECT_SOURCE_DIR}/tests)
  add_test(NAME replay_${name} COMMAND replay_${name} ${_fuzz_dir}/corpus/${name})
  set_tests_properties(replay_${name} PROPERTIES TIMEOUT 120)
endfunction()

nuvari_fuzz_replay(fuzz_inifile LIBS nuvari_settings)
nuvari_fuzz_replay(fuzz_password LIBS nuvari_settings)
nuvari_fuzz_replay(fuzz_extractip LIBS nuvari_engine)
nuvari_fuzz_replay(fuzz_extractip6 LIBS nuvari_engine)
nuvari_fuzz_replay(fuzz_urlsplit LIBS nuvari_engine)
nuvari_fuzz_replay(fuzz_reply LIBS nuvari_engine)
nuvari_fuzz_replay(fuzz_cloudflare_reply LIBS nuvari_engine)
nuvari_fuzz_replay(fuzz_porkbun_reply LIBS nuvari_engine)
nuvari_fuzz_replay(fuzz_namecheap_reply LIBS nuvari_engine)
nuvari_fuzz_replay(fuzz_duckdns_reply LIBS nuvari_engine)
nuvari_fuzz_replay(fuzz_hidesecrets LIBS nuvari_engine)
