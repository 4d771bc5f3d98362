# One libFuzzer program per tests/fuzz/*_fuzz.cpp, each linked against the
# portable core, which is built here with coverage for the fuzzer and with
# AddressSanitizer and UndefinedBehaviorSanitizer. Nothing of the window shell
# is built.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "The fuzz build needs clang (libFuzzer); use the fuzz preset")
endif()

# libstdc++ 12 offers <expected> only when __cpp_concepts reports C++20's
# conditionally trivial special members; clang 16 implements them but still
# reports the older value.
target_compile_options(corvel_core PUBLIC -D__cpp_concepts=202002L -Wno-macro-redefined)

set(sanitizers -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
target_compile_options(corvel_core PRIVATE -fsanitize=fuzzer-no-link ${sanitizers})
find_package(PkgConfig REQUIRED)
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0)
target_link_libraries(corvel_core PUBLIC PkgConfig::GIO)

file(GLOB FUZZ_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/fuzz/*_fuzz.cpp)
foreach(source ${FUZZ_SOURCES})
  get_filename_component(name ${source} NAME_WE)
  add_executable(${name} ${source})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/fuzz)
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer ${sanitizers})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer ${sanitizers})
  target_link_libraries(${name} PRIVATE corvel_core)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzzers)
endforeach()
