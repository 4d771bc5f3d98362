# The portable core and the Win32 platform layer, tested under Wine. The GUI
# itself needs wxMSW and the WebView2 SDK and is built on Windows (README).
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

# What the product's executable carries: the version resource, icon group
# 32512 and the manifest, and the PE header settings of a GUI program.
set(CORVEL_RC ${CMAKE_BINARY_DIR}/generated/corvel.rc)
configure_file(resources/windows/corvel.rc.in ${CORVEL_RC} @ONLY)
set(CORVEL_WIN_LINK_OPTIONS -static -Wl,--dynamicbase -Wl,--high-entropy-va -Wl,--nxcompat
  -Wl,--tsaware -Wl,--major-subsystem-version,6 -Wl,--minor-subsystem-version,0
  -Wl,--major-os-version,6 -Wl,--minor-os-version,0)
# windres cannot report what the script pulls in, so name it here.
set_source_files_properties(${CORVEL_RC} PROPERTIES OBJECT_DEPENDS
  "${CMAKE_SOURCE_DIR}/icons/icon.ico;${CMAKE_SOURCE_DIR}/resources/windows/corvel.manifest")

# corvel_identity.exe carries exactly what the product's Corvel.exe carries
# (these resources, the GUI subsystem and the link options above) around an
# empty WinMain. Corvel.exe itself needs wxMSW and WebView2 and is built on
# Windows; this one lets the tests read the identity back from a real binary.
add_executable(corvel_identity WIN32 resources/windows/identity_main.c ${CORVEL_RC})
target_link_options(corvel_identity PRIVATE -mwindows ${CORVEL_WIN_LINK_OPTIONS})

if(BUILD_TESTING)
  file(GLOB UNIT_TEST_SOURCES CONFIGURE_DEPENDS tests/unit/*.cpp)
  add_executable(unit_tests ${UNIT_TEST_SOURCES})
  target_link_libraries(unit_tests PRIVATE corvel_core gtest gmock gtest_main)
  add_test(NAME windows.unit COMMAND unit_tests)

  # Win32 platform tests; they carry the product's resources so that the
  # version resource and icon group can be read back from a built executable.
  file(GLOB WIN_TEST_SOURCES CONFIGURE_DEPENDS tests/windows/*.cpp)
  add_executable(windows_tests ${WIN_TEST_SOURCES} ${CORVEL_RC})
  target_link_libraries(windows_tests PRIVATE corvel_core gtest gmock gtest_main)
  target_link_options(windows_tests PRIVATE ${CORVEL_WIN_LINK_OPTIONS})
  add_dependencies(windows_tests corvel_identity)
  add_test(NAME windows.platform COMMAND windows_tests)

  # Small programs the Win32 tests start as children (each file one program).
  file(GLOB WIN_HELPERS CONFIGURE_DEPENDS tests/windows/helpers/*.cpp)
  foreach(src ${WIN_HELPERS})
    get_filename_component(name ${src} NAME_WE)
    add_executable(${name} ${src})
    target_link_libraries(${name} PRIVATE corvel_core)
    target_link_options(${name} PRIVATE -static)
    add_dependencies(windows_tests ${name})
  endforeach()
  set_tests_properties(windows.unit windows.platform PROPERTIES TIMEOUT 600
    ENVIRONMENT "CORVEL_WIN_BUILD=${CMAKE_BINARY_DIR}")
endif()
