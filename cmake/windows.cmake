# The Windows build: the portable core, the Win32 platform layer and
# Corvel.exe itself (cmake/windows-product.cmake); their tests run under Wine.
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

# What the product's executable carries: the version resource, icon group
# 32512 and the manifest, and the PE header settings of a GUI program.
set(CORVEL_RC ${CMAKE_BINARY_DIR}/generated/corvel.rc)
configure_file(resources/windows/corvel.rc.in ${CORVEL_RC} @ONLY)
# A C++ program links libstdc++ statically, and mingw's g++ 12 in C++23 mode
# defines std::type_info::operator== both inline and in libstdc++.a (the same
# code twice): its executables, and only those, allow the second definition.
set(CORVEL_WIN_CXX_LINK_OPTIONS -static -Wl,--allow-multiple-definition)
set(CORVEL_WIN_LINK_OPTIONS -static -Wl,--dynamicbase -Wl,--high-entropy-va -Wl,--nxcompat
  -Wl,--tsaware -Wl,--major-subsystem-version,6 -Wl,--minor-subsystem-version,0
  -Wl,--major-os-version,6 -Wl,--minor-os-version,0)
# The windows take their icon from that resource: the icon table is empty.
corvel_embed_table(OUTPUT ${CMAKE_BINARY_DIR}/generated/icons.cpp FUNCTION corvel::embedded_icons)
target_sources(corvel_embedded PRIVATE ${CMAKE_BINARY_DIR}/generated/icons.cpp)
# windres cannot report what the script pulls in, so name it here.
set_source_files_properties(${CORVEL_RC} PROPERTIES OBJECT_DEPENDS
  "${CMAKE_SOURCE_DIR}/icons/icon.ico;${CMAKE_SOURCE_DIR}/resources/windows/corvel.manifest")

# Corvel.exe on wxMSW and WebView2, whose inputs scripts/windows-deps builds
# and caches, staged with the stand-in backend and packaged.
include(cmake/windows-product.cmake)

if(BUILD_TESTING)
  # The Win32 half of the shared fixtures.
  file(GLOB WIN_SUPPORT_SOURCES CONFIGURE_DEPENDS tests/support/win32/*.cpp)
  target_sources(unit_tests PRIVATE ${WIN_SUPPORT_SOURCES})
  target_link_libraries(unit_tests PRIVATE gtest gmock gtest_main)
  target_link_options(unit_tests PRIVATE ${CORVEL_WIN_CXX_LINK_OPTIONS})

  # Win32 platform tests; they carry the product's resources so that the
  # version resource and icon group can be read back from a built executable.
  file(GLOB WIN_TEST_SOURCES CONFIGURE_DEPENDS tests/windows/*.cpp
    tests/support/win32/helper_programs.cpp tests/support/win32/process_watch.cpp)
  add_executable(windows_tests ${WIN_TEST_SOURCES} ${CORVEL_RC})
  target_include_directories(windows_tests PRIVATE tests)
  target_link_libraries(windows_tests PRIVATE corvel_core gtest gmock gtest_main)
  target_link_options(windows_tests PRIVATE ${CORVEL_WIN_LINK_OPTIONS} ${CORVEL_WIN_CXX_LINK_OPTIONS})
  add_dependencies(windows_tests Corvel)

  # Small programs the Win32 tests start as children (each file one program).
  file(GLOB WIN_HELPERS CONFIGURE_DEPENDS tests/windows/helpers/*.cpp)
  foreach(src ${WIN_HELPERS})
    get_filename_component(name ${src} NAME_WE)
    add_executable(${name} ${src})
    target_link_libraries(${name} PRIVATE corvel_core)
    target_include_directories(${name} PRIVATE tests)
    target_link_options(${name} PRIVATE ${CORVEL_WIN_CXX_LINK_OPTIONS})
    add_dependencies(windows_tests ${name})
    # The stop's cases among the unit tests start some of them as the backend.
    add_dependencies(unit_tests ${name})
  endforeach()

  # Each program runs whole, as one CTest test: a program start under Wine
  # costs about a second, more than most cases take, and one start per case
  # cost over five minutes a run. A case that hangs holds its program up to
  # the program's time limit. The programs share the build's Wine prefix and
  # take turns in it; the end-to-end cases with a prefix of their own run
  # beside them.
  foreach(program unit_tests windows_tests)
    string(REGEX REPLACE "_tests$" "" group ${program})
    add_test(NAME windows.${group} COMMAND ${program} --gtest_brief=1)
    set_tests_properties(windows.${group} PROPERTIES TIMEOUT 900 RESOURCE_LOCK build_wine_prefix
      ENVIRONMENT "CORVEL_WIN_BUILD=${CMAKE_BINARY_DIR};CORVEL_WIN_IDENTITY_EXE=${CORVEL_STAGE}/Corvel.exe")
  endforeach()
  include(cmake/webview2-double.cmake)
endif()
