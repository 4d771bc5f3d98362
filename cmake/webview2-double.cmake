# A test double of the WebView2 runtime, so that Corvel.exe's web-view path
# runs under Wine, which has no WebView2: a WebView2Loader.dll of our own,
# built to build/windows/webview2-double/ and put beside Corvel.exe only by the
# tests that want it. It has no install rule: the package keeps Microsoft's
# loader. Included from cmake/windows.cmake when testing is on.
set(WV2_DOUBLE_DIR ${CMAKE_SOURCE_DIR}/tests/windows/webview2-double)
set(WV2_DOUBLE_OUTPUT ${CMAKE_BINARY_DIR}/webview2-double)

file(GLOB WV2_DOUBLE_SOURCES CONFIGURE_DEPENDS ${WV2_DOUBLE_DIR}/*.cpp)
# The .def file exports the two functions wx looks up, undecorated.
add_library(webview2_double SHARED ${WV2_DOUBLE_SOURCES} ${WV2_DOUBLE_DIR}/WebView2Loader.def)
# WebView2.h wants the Windows SDK's EventToken.h, which MinGW lacks and wx carries.
target_include_directories(webview2_double SYSTEM PRIVATE ${CORVEL_WEBVIEW2_DIR}/include
  ${CORVEL_WXMSW_PREFIX}/include/webview2-mingw)
target_compile_definitions(webview2_double PRIVATE UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX)
target_link_libraries(webview2_double PRIVATE nlohmann_json::nlohmann_json ole32 user32 gdi32
  ws2_32 shell32 uuid windowscodecs)
# No mingw DLLs for Wine to find: libstdc++, libgcc and winpthread are inside.
target_link_options(webview2_double PRIVATE ${CORVEL_WIN_CXX_LINK_OPTIONS})
set_target_properties(webview2_double PROPERTIES OUTPUT_NAME WebView2Loader PREFIX ""
  RUNTIME_OUTPUT_DIRECTORY ${WV2_DOUBLE_OUTPUT})

# The double's own tests, beside the DLL as Corvel.exe is beside its loader.
file(GLOB WV2_DOUBLE_TEST_SOURCES CONFIGURE_DEPENDS ${WV2_DOUBLE_DIR}/tests/*.cpp)
add_executable(webview2_double_tests ${WV2_DOUBLE_TEST_SOURCES})
target_include_directories(webview2_double_tests SYSTEM PRIVATE ${CORVEL_WEBVIEW2_DIR}/include
  ${CORVEL_WXMSW_PREFIX}/include/webview2-mingw)
target_compile_definitions(webview2_double_tests PRIVATE UNICODE _UNICODE WIN32_LEAN_AND_MEAN
  NOMINMAX)
target_link_libraries(webview2_double_tests PRIVATE nlohmann_json::nlohmann_json gtest gtest_main
  shlwapi ws2_32 ole32 user32 gdi32 uuid windowscodecs)
target_link_options(webview2_double_tests PRIVATE ${CORVEL_WIN_CXX_LINK_OPTIONS})
set_target_properties(webview2_double_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${WV2_DOUBLE_OUTPUT})
add_dependencies(webview2_double_tests webview2_double)
# Run whole, as the other test programs under Wine are.
add_test(NAME windows.webview2_double COMMAND webview2_double_tests --gtest_brief=1)
set_tests_properties(windows.webview2_double PROPERTIES TIMEOUT 600 RESOURCE_LOCK build_wine_prefix)
