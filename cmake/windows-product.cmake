# Corvel.exe: the targets of cmake/targets.cmake with the window shell on
# wxMSW and the Edge web view, the Win32 platform layer and the Windows
# resources; the stand-in backend cross-built; all staged in build/windows/stage.

# wxMSW, the WebView2 SDK, the Brotli decoder and the HTTP server header of the
# stand-in backend, built and cached by scripts/windows-deps.
execute_process(COMMAND ${CMAKE_SOURCE_DIR}/scripts/windows-deps --paths
  OUTPUT_VARIABLE deps ERROR_VARIABLE deps_error RESULT_VARIABLE deps_missing)
if(deps_missing)
  message(FATAL_ERROR "${deps_error}")
endif()
foreach(name CORVEL_WEBVIEW2_DIR CORVEL_WXMSW_PREFIX CORVEL_BROTLI_PREFIX CORVEL_HTTPLIB_DIR)
  string(REGEX MATCH "${name}=([^\n]*)" _ "${deps}")
  set(${name} ${CMAKE_MATCH_1})
endforeach()
set(wx_config ${CORVEL_WXMSW_PREFIX}/bin/wx-config)
execute_process(COMMAND ${wx_config} --static=yes --cxxflags
  OUTPUT_VARIABLE wx_cxxflags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${wx_config} --static=yes --libs webview,core,base
  OUTPUT_VARIABLE wx_libs OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
separate_arguments(wx_cxxflags UNIX_COMMAND "${wx_cxxflags}")
separate_arguments(wx_libs UNIX_COMMAND "${wx_libs}")

# The window shell on wxMSW and the Edge web view.
target_compile_options(corvel_shell_wx PUBLIC ${wx_cxxflags})
# WebView2.h wants the Windows SDK's EventToken.h, which MinGW lacks and wx carries.
target_include_directories(corvel_shell_wx SYSTEM PUBLIC ${CORVEL_WEBVIEW2_DIR}/include
  ${CORVEL_WXMSW_PREFIX}/include/webview2-mingw ${CORVEL_BROTLI_PREFIX}/include)
target_link_libraries(corvel_shell_wx PUBLIC ${wx_libs}
  ${CORVEL_BROTLI_PREFIX}/lib/libbrotlidec.a comctl32 shlwapi dwmapi windowscodecs)

# Statically linked but for system DLLs and WebView2Loader.dll, which wx loads
# when the first web view is made.
target_sources(Corvel PRIVATE ${CORVEL_RC})
target_link_options(Corvel PRIVATE -mwindows ${CORVEL_WIN_LINK_OPTIONS} ${CORVEL_WIN_CXX_LINK_OPTIONS})
add_custom_command(TARGET Corvel POST_BUILD COMMAND ${CMAKE_COMMAND} -E copy_if_different
  ${CORVEL_WEBVIEW2_DIR}/x64/WebView2Loader.dll ${CORVEL_STAGE}/WebView2Loader.dll)

# The stand-in backend's HTTP server header and sockets.
target_include_directories(velkin-backend SYSTEM PRIVATE ${CORVEL_HTTPLIB_DIR})
target_link_libraries(velkin-backend PRIVATE ws2_32)
target_link_options(velkin-backend PRIVATE ${CORVEL_WIN_CXX_LINK_OPTIONS})

# The Windows packages: the staged layout in Corvel-<version>-win-x64.zip and
# the installer Corvel-<version>-win-x64.msi made from the same files
# (`cmake --build --preset windows --target package`).
install(TARGETS Corvel RUNTIME DESTINATION .)
install(FILES ${CORVEL_WEBVIEW2_DIR}/x64/WebView2Loader.dll DESTINATION .)
install(TARGETS velkin-backend RUNTIME DESTINATION backend)
set(CPACK_GENERATOR ZIP)
# The staged programs keep their debug information; the package's do not.
set(CPACK_STRIP_FILES TRUE)
set(CPACK_PACKAGE_FILE_NAME "${CORVEL_EXECUTABLE}-${PROJECT_VERSION}-win-x64")
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
include(cmake/windows-msi.cmake)
include(CPack)

if(BUILD_TESTING)
  # Corvel.exe itself under Wine, which has no WebView2 runtime, on the
  # display that whoever runs CTest provides, in the build's Wine prefix.
  find_program(SYSTEM_PYTHON3 python3 PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)
  add_test(NAME windows.e2e.missing_runtime
    COMMAND ${SYSTEM_PYTHON3} -m unittest -v test_missing_runtime
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/tests/windows)
  set_tests_properties(windows.e2e.missing_runtime PROPERTIES TIMEOUT 300 RESOURCE_LOCK build_wine_prefix
    ENVIRONMENT "CORVEL_WIN_BUILD=${CMAKE_BINARY_DIR};CORVEL_WIN_STAGE=${CORVEL_STAGE}")

  # Corvel.exe's web-view path on the WebView2 test double, in a Wine prefix,
  # home and display of its own.
  add_test(NAME windows.e2e.product
    COMMAND ${SYSTEM_PYTHON3} -m unittest -v test_product
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/tests/windows)
  # The longest case: it starts first.
  set_tests_properties(windows.e2e.product PROPERTIES TIMEOUT 900 COST 1000
    ENVIRONMENT "CORVEL_WIN_BUILD=${CMAKE_BINARY_DIR};CORVEL_WIN_STAGE=${CORVEL_STAGE}")
  # The main window keeps the backend's origin; other origins go to the browser.
  add_test(NAME windows.e2e.navigation_policy
    COMMAND ${SYSTEM_PYTHON3} -m unittest -v test_navigation_policy
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/tests/windows)
  set_tests_properties(windows.e2e.navigation_policy PROPERTIES TIMEOUT 600 COST 300
    ENVIRONMENT "CORVEL_WIN_BUILD=${CMAKE_BINARY_DIR};CORVEL_WIN_STAGE=${CORVEL_STAGE}")
  # The main window's context menu, on the double's ContextMenuRequested.
  add_test(NAME windows.e2e.context_menu
    COMMAND ${SYSTEM_PYTHON3} -m unittest -v test_context_menu
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/tests/windows)
  set_tests_properties(windows.e2e.context_menu PROPERTIES TIMEOUT 600 COST 300
    ENVIRONMENT "CORVEL_WIN_BUILD=${CMAKE_BINARY_DIR};CORVEL_WIN_STAGE=${CORVEL_STAGE}")
  # Corvel.exe when the double's browser processes fail under its windows.
  add_test(NAME windows.e2e.engine_failures
    COMMAND ${SYSTEM_PYTHON3} -m unittest -v test_engine_failures
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/tests/windows)
  set_tests_properties(windows.e2e.engine_failures PROPERTIES TIMEOUT 600 COST 500
    ENVIRONMENT "CORVEL_WIN_BUILD=${CMAKE_BINARY_DIR};CORVEL_WIN_STAGE=${CORVEL_STAGE}")
  # The loading window's frames from its map, with no window manager.
  add_test(NAME windows.e2e.first_frame
    COMMAND ${SYSTEM_PYTHON3} -m unittest -v test_first_frame
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/tests/windows)
  set_tests_properties(windows.e2e.first_frame PROPERTIES TIMEOUT 600 COST 500
    ENVIRONMENT "CORVEL_WIN_BUILD=${CMAKE_BINARY_DIR};CORVEL_WIN_STAGE=${CORVEL_STAGE}")
  # The one retry these tests allow, against a stand-in for wine.
  add_test(NAME windows.wine_retry
    COMMAND ${SYSTEM_PYTHON3} -m unittest -v test_wine_retry
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/tests/windows)
  set_tests_properties(windows.wine_retry PROPERTIES TIMEOUT 120)
endif()
