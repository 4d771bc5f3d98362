# The Windows installer, Corvel-<version>-win-x64.msi beside the zip, made by
# `--target package` from the zip's staged files (cmake/windows-package-msi.cmake)
# with msitools; signed when the environment names a certificate
# (cmake/windows-sign.cmake). Included by cmake/windows-product.cmake before CPack.

# Windows Installer knows the product by this code across all its versions:
# it is what lets a newer package replace an older one. Never change it.
set(CORVEL_MSI_UPGRADE_CODE 5B329ACA-0410-4AE1-9A3A-6C098B061B1E)

# The product's values for the installer, and the way in for anyone who makes
# the installer from a folder of their own (the tests make older versions):
#   cmake -D CORVEL_MSI_STAGE=<folder> -D CORVEL_MSI_VERSION=<x.y.z>
#         -D CORVEL_MSI_OUTPUT=<file.msi> -P build/windows/packaging/make-msi.cmake
set(CORVEL_MSI_SCRIPT ${CMAKE_BINARY_DIR}/packaging/make-msi.cmake)
file(CONFIGURE OUTPUT ${CORVEL_MSI_SCRIPT} @ONLY CONTENT [[
set(CORVEL_MSI_WXS "@CMAKE_SOURCE_DIR@/packaging/windows/corvel.wxs")
set(CORVEL_MSI_ICON "@CMAKE_SOURCE_DIR@/icons/icon.ico")
set(CORVEL_MSI_DISPLAY_NAME "@CORVEL_DISPLAY_NAME@")
set(CORVEL_MSI_MANUFACTURER "@CORVEL_COMPANY@")
set(CORVEL_MSI_EXECUTABLE "@CORVEL_EXECUTABLE@")
set(CORVEL_MSI_IDENTIFIER "@CORVEL_IDENTIFIER@")
set(CORVEL_MSI_UPGRADE_CODE "@CORVEL_MSI_UPGRADE_CODE@")
include("@CMAKE_SOURCE_DIR@/cmake/windows-msi-make.cmake")
]])

set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/windows-package-msi.cmake)
set(CPACK_CORVEL_MSI_SCRIPT ${CORVEL_MSI_SCRIPT})
set(CPACK_CORVEL_SIGN_SCRIPT ${CMAKE_SOURCE_DIR}/cmake/windows-sign.cmake)
set(CPACK_CORVEL_DISPLAY_NAME ${CORVEL_DISPLAY_NAME})
set(CPACK_CORVEL_EXECUTABLE ${CORVEL_EXECUTABLE})

if(BUILD_TESTING)
  # The installer's tables, msiexec with it under Wine, its signatures.
  find_program(SYSTEM_PYTHON3 python3 PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)
  add_test(NAME windows.e2e.installer
    COMMAND ${SYSTEM_PYTHON3} -m unittest -v test_installer
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/tests/windows)
  set_tests_properties(windows.e2e.installer PROPERTIES TIMEOUT 900
    ENVIRONMENT "CORVEL_WIN_BUILD=${CMAKE_BINARY_DIR};CORVEL_WIN_STAGE=${CORVEL_STAGE};CORVEL_CPACK=${CMAKE_CPACK_COMMAND}")
endif()
