# CPack's step between staging the Windows package's files (stripped) and
# zipping them: signs the programs when a certificate is given
# (cmake/windows-sign.cmake), makes the installer from the same files beside
# the zip, and signs it. The zip and the MSI so carry the same programs.

include(${CPACK_CORVEL_SIGN_SCRIPT})

set(stage "${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
set(signing_work "${CPACK_TOPLEVEL_DIRECTORY}/signing")
# Corvel.exe and the backend; WebView2Loader.dll carries Microsoft's signature.
file(GLOB_RECURSE programs "${stage}/*.exe")
corvel_sign(DESCRIPTION "${CPACK_CORVEL_DISPLAY_NAME}" WORK "${signing_work}" FILES ${programs})

set(CORVEL_MSI_STAGE "${stage}")
set(CORVEL_MSI_VERSION "${CPACK_PACKAGE_VERSION}")
set(CORVEL_MSI_OUTPUT
  "${CPACK_PACKAGE_DIRECTORY}/${CPACK_CORVEL_EXECUTABLE}-${CPACK_PACKAGE_VERSION}-win-x64.msi")
include(${CPACK_CORVEL_MSI_SCRIPT})
corvel_sign(DESCRIPTION "${CPACK_CORVEL_DISPLAY_NAME}" WORK "${signing_work}" FILES "${CORVEL_MSI_OUTPUT}")
message(STATUS "CPack: - package: ${CORVEL_MSI_OUTPUT} generated.")
