# The build stays free of warnings; the presets make them errors.
option(KESTRIX_WERROR "Treat compiler warnings as errors" OFF)
add_compile_options(-Wall -Wextra -Wshadow)
if(KESTRIX_WERROR)
    add_compile_options(-Werror)
endif()

set(KESTRIX_SANITIZE "" CACHE STRING "Sanitizers to build with, e.g. address,undefined")
if(KESTRIX_SANITIZE)
    add_compile_options(-fsanitize=${KESTRIX_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=${KESTRIX_SANITIZE})
endif()

# The fuzz build (clang): coverage instrumentation everywhere, the fuzzer's
# own main only in the fuzz targets.
option(KESTRIX_FUZZ "Build the fuzz targets as libFuzzer fuzzers (clang only)" OFF)
if(KESTRIX_FUZZ)
    add_compile_options(-fsanitize=fuzzer-no-link)
endif()
