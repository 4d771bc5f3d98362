# The whole shell: wxGTK + WebKit2GTK, the stand-in backend, every test.
# The system's wx core libraries; its web view is built against WebKitGTK 4.0,
# and libsoup 2.4 under that frees memory it still holds when it reads a
# download's name. wx's web view built against WebKitGTK 4.1 (libsoup 3) from
# Debian's source (scripts/wx-webview-gtk41) takes its place; 4.0 and 4.1
# cannot share a process, so the system's is never linked.
find_package(wxWidgets 3.2 REQUIRED COMPONENTS core base)
include(${wxWidgets_USE_FILE})
execute_process(COMMAND ${CMAKE_SOURCE_DIR}/scripts/wx-webview-gtk41 --paths
  OUTPUT_VARIABLE webview41 ERROR_VARIABLE webview41_error RESULT_VARIABLE webview41_missing)
if(webview41_missing)
  message(FATAL_ERROR "${webview41_error}")
endif()
string(REGEX MATCH "CORVEL_WXWEBVIEW41_PREFIX=([^\n]*)" _ "${webview41}")
set(CORVEL_WXWEBVIEW41_PREFIX ${CMAKE_MATCH_1})
find_package(PkgConfig REQUIRED)
pkg_check_modules(BROTLIDEC REQUIRED IMPORTED_TARGET libbrotlidec)
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
# GNOME's text-size setting is read through GSettings.
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0)
target_link_libraries(corvel_core PUBLIC PkgConfig::GIO)
pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
# The web views' cookie file is checked before WebKit opens it.
pkg_check_modules(SQLITE3 REQUIRED IMPORTED_TARGET sqlite3)
# A hidden window's first frame is put on the X server directly.
pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11)
find_package(GTest REQUIRED)
include(GoogleTest)

# The icon set for the windows, embedded beside the pages.
set(icon_entries "")
foreach(px 16 24 32 48 64 256)
  list(APPEND icon_entries ${px} ${CMAKE_SOURCE_DIR}/icons/${px}x${px}.png)
endforeach()
corvel_embed_table(OUTPUT ${CMAKE_BINARY_DIR}/generated/icons.cpp
  FUNCTION corvel::embedded_icons ENTRIES ${icon_entries})
target_sources(corvel_embedded PRIVATE ${CMAKE_BINARY_DIR}/generated/icons.cpp)

# The window shell on wxGTK and WebKitGTK.
target_link_libraries(corvel_shell_wx PUBLIC
  ${CORVEL_WXWEBVIEW41_PREFIX}/lib/libwx_gtk3u_webview41-3.2.a ${wxWidgets_LIBRARIES}
  PkgConfig::BROTLIDEC PkgConfig::WEBKIT PkgConfig::X11 PkgConfig::SQLITE3)
# The web view's extension, which its web process loads, goes beside every
# program that makes a web view: the shell (staged and installed) and the
# window-shell tests.
set(CORVEL_WEB_EXTENSION ${CORVEL_WXWEBVIEW41_PREFIX}/web-extensions/webkit2_extu-3.2.so)
foreach(folder ${CMAKE_BINARY_DIR}/stage ${CMAKE_BINARY_DIR})
  file(COPY ${CORVEL_WEB_EXTENSION} DESTINATION ${folder}/web-extensions)
endforeach()

# The watchdog that ends the backend's tree when the shell dies; the shell
# starts it from its own folder. A copy beside the test programs serves them.
add_executable(corvel-watchdog src/watchdog/main.cpp src/platform/linux/process_tree.cpp
  src/platform/linux/proc_file.cpp)
target_include_directories(corvel-watchdog PRIVATE src)
set_target_properties(corvel-watchdog PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CORVEL_STAGE})
add_custom_command(TARGET corvel-watchdog POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:corvel-watchdog> ${CMAKE_BINARY_DIR}/)
add_dependencies(Corvel corvel-watchdog)

# The stand-in backend's HTTP server.
target_link_libraries(velkin-backend PRIVATE PkgConfig::HTTPLIB)

include(cmake/package.cmake)

# Benchmarks that are programs of their own, built only when asked for.
add_executable(window_state_bench EXCLUDE_FROM_ALL bench/window_state_save.cpp)
target_include_directories(window_state_bench PRIVATE tests/unit)
target_link_libraries(window_state_bench PRIVATE corvel_core)

if(BUILD_TESTING)
  # The POSIX platform tests join the portable unit tests.
  file(GLOB LINUX_TEST_SOURCES CONFIGURE_DEPENDS tests/linux/*.cpp tests/support/linux/*.cpp)
  target_sources(unit_tests PRIVATE ${LINUX_TEST_SOURCES})
  target_include_directories(unit_tests PRIVATE tests/unit)
  target_link_libraries(unit_tests PRIVATE GTest::gtest GTest::gmock GTest::gtest_main)
  add_dependencies(unit_tests corvel-watchdog)
  # One process per case names each failure in CTest's list. Under the
  # sanitizers a process start costs a second or more, longer than most cases
  # take, so those builds run the cases in a few whole-program shards.
  set(CORVEL_UNIT_TEST_SHARDS 0 CACHE STRING
    "Run the unit tests as this many whole-program shards (0: one CTest test per case)")
  if(CORVEL_UNIT_TEST_SHARDS GREATER 0)
    math(EXPR last_shard "${CORVEL_UNIT_TEST_SHARDS} - 1")
    foreach(shard RANGE ${last_shard})
      add_test(NAME unit.shard${shard} COMMAND unit_tests --gtest_brief=1)
      set_tests_properties(unit.shard${shard} PROPERTIES LABELS unit TIMEOUT 900 ENVIRONMENT
        "GTEST_TOTAL_SHARDS=${CORVEL_UNIT_TEST_SHARDS};GTEST_SHARD_INDEX=${shard}")
    endforeach()
  else()
    gtest_discover_tests(unit_tests DISCOVERY_MODE PRE_TEST NO_PRETTY_VALUES
      PROPERTIES LABELS unit TIMEOUT 120)
  endif()
  # Cases that mean nothing to root (named AsUser) run again as an ordinary
  # user, since CI runs as root.
  add_test(NAME unit.as_user COMMAND ${CMAKE_SOURCE_DIR}/tests/run-unprivileged
    $<TARGET_FILE:unit_tests> --gtest_filter=*AsUser*)
  set_tests_properties(unit.as_user PROPERTIES LABELS unit TIMEOUT 120)

  # Tests of the wx window shell itself, on a real display.
  file(GLOB SHELL_TEST_SOURCES CONFIGURE_DEPENDS tests/shell/*.cpp)
  if(SHELL_TEST_SOURCES)
    # A page with script on the asset origin, for the command bridge's cases;
    # only these tests serve it.
    set(probe_br ${CMAKE_BINARY_DIR}/generated/bridge_probe.html.br)
    corvel_brotli(${CMAKE_SOURCE_DIR}/tests/shell/pages/bridge_probe.html ${probe_br})
    corvel_embed_table(OUTPUT ${CMAKE_BINARY_DIR}/generated/bridge_probe_assets.cpp
      FUNCTION bridge_probe_assets ENTRIES /bridge_probe.html ${probe_br})
    add_executable(shell_tests ${SHELL_TEST_SOURCES}
      ${CMAKE_BINARY_DIR}/generated/bridge_probe_assets.cpp)
    target_link_libraries(shell_tests PRIVATE corvel_shell_wx GTest::gtest)
    add_test(NAME shell.wx COMMAND ${CMAKE_SOURCE_DIR}/tests/e2e/with-xvfb $<TARGET_FILE:shell_tests>)
    set_tests_properties(shell.wx PROPERTIES LABELS shell TIMEOUT 300)
  endif()

  # End-to-end: the staged binary under its own Xvfb, one CTest test per file.
  # Debian's own python3: the tests use its python3-xlib and python3-pil.
  find_program(SYSTEM_PYTHON3 python3 PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)
  file(GLOB E2E_TESTS CONFIGURE_DEPENDS tests/e2e/test_*.py)
  foreach(test ${E2E_TESTS})
    get_filename_component(name ${test} NAME_WE)
    string(REGEX REPLACE "^test_" "" name ${name})
    add_test(NAME e2e.${name} COMMAND ${CMAKE_SOURCE_DIR}/tests/e2e/with-xvfb ${SYSTEM_PYTHON3} -m unittest -v test_${name}
      WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/tests/e2e)
    # Files named test_slow_* take minutes; `ctest -LE slow` leaves them out.
    # They start first, so that the other files run beside them.
    set(labels e2e)
    set(cost 0)
    if(name MATCHES "^slow_")
      list(APPEND labels slow)
      set(cost 1000)
    endif()
    set_tests_properties(e2e.${name} PROPERTIES LABELS "${labels}" TIMEOUT 600 COST ${cost}
      ENVIRONMENT "CORVEL_STAGE=${CORVEL_STAGE};CORVEL_BUILD=${CMAKE_BINARY_DIR}")
  endforeach()

  # The soak's bounded run: start-and-close cycles leave no process behind.
  add_test(NAME e2e.soak COMMAND ${SYSTEM_PYTHON3} ${CMAKE_SOURCE_DIR}/bench/soak --cycles 10)
  set_tests_properties(e2e.soak PROPERTIES LABELS e2e TIMEOUT 600
    ENVIRONMENT "CORVEL_STAGE=${CORVEL_STAGE};CORVEL_BUILD=${CMAKE_BINARY_DIR}")
endif()
