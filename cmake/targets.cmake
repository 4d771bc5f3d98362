# Every target of the program, declared once for both systems. The toolkit's
# halves are picked by name, the system's by folder: the window shell's
# services that differ by toolkit are name_gtk.cpp (Linux) and name_msw.cpp
# (Windows); what differs by system is in linux/ and win32/ folders, as in
# src/platform/. The per-OS files (cmake/linux.cmake, cmake/windows.cmake)
# then add the libraries, the resources and the tests of their system.
if(WIN32)
  set(CORVEL_OTHER_TOOLKIT gtk)
else()
  set(CORVEL_OTHER_TOOLKIT msw)
endif()

set(CORVEL_STAGE ${CMAKE_BINARY_DIR}/stage)

# Embedded files: the shell's own pages, compressed, compiled in.
corvel_embed_pages(${CMAKE_BINARY_DIR}/generated/assets.cpp)
add_library(corvel_embedded STATIC ${CMAKE_BINARY_DIR}/generated/assets.cpp)
target_include_directories(corvel_embedded PUBLIC src)

# The window shell on wxWidgets: its shared files and this toolkit's halves,
# in src/shell/wx/ and in the folders of its rooms there (first_paint/).
file(GLOB CORVEL_WX_SOURCES CONFIGURE_DEPENDS src/shell/wx/*.cpp src/shell/wx/*/*.cpp)
list(FILTER CORVEL_WX_SOURCES EXCLUDE REGEX "_${CORVEL_OTHER_TOOLKIT}\\.cpp$")
add_library(corvel_shell_wx STATIC ${CORVEL_WX_SOURCES})
target_link_libraries(corvel_shell_wx PUBLIC corvel_core corvel_embedded)

# The program; a GUI program on Windows (WIN32 means nothing elsewhere).
add_executable(Corvel WIN32 src/main.cpp)
target_link_libraries(Corvel PRIVATE corvel_shell_wx)
set_target_properties(Corvel PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CORVEL_STAGE})

# The stand-in backend, staged where the shell looks for the real one.
file(GLOB BACKEND_SOURCES CONFIGURE_DEPENDS tools/velkin-backend/*.cpp
  tools/velkin-backend/${CORVEL_PLATFORM}/*.cpp)
add_executable(velkin-backend ${BACKEND_SOURCES})
target_link_libraries(velkin-backend PRIVATE nlohmann_json::nlohmann_json Threads::Threads)
set_target_properties(velkin-backend PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CORVEL_STAGE}/backend)

if(BUILD_TESTING)
  # Portable unit tests, run on Linux and under Wine.
  file(GLOB UNIT_TEST_SOURCES CONFIGURE_DEPENDS tests/unit/*.cpp)
  add_executable(unit_tests ${UNIT_TEST_SOURCES})
  target_link_libraries(unit_tests PRIVATE corvel_core)
  # The fixtures every test program shares (tests/support/).
  target_include_directories(unit_tests PRIVATE tests)
  # The process cases start the stand-in backend from the stage.
  add_dependencies(unit_tests velkin-backend)
endif()
