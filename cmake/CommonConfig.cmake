# Compile settings every Nuvari target shares.
add_library(nuvari_common INTERFACE)
target_compile_features(nuvari_common INTERFACE cxx_std_20)
target_compile_options(nuvari_common INTERFACE -Wall -Wextra)
target_compile_definitions(nuvari_common INTERFACE QT_NO_CAST_FROM_ASCII QT_NO_CAST_TO_ASCII)
target_include_directories(nuvari_common INTERFACE
  ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
if(NUVARI_WERROR)
  target_compile_options(nuvari_common INTERFACE -Werror)
endif()
if(NUVARI_SANITIZE)
  target_compile_options(nuvari_common INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_link_options(nuvari_common INTERFACE -fsanitize=address,undefined)
endif()
if(NUVARI_FUZZ)
  # Every library gets the coverage hooks; only the fuzz targets link libFuzzer's main.
  target_compile_options(nuvari_common INTERFACE
    -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_link_options(nuvari_common INTERFACE -fsanitize=address,undefined)
endif()
