# The installed layout and the Debian packages.
#
#   /usr/lib/corvel-desktop/Corvel          the shell; its folder is the resource folder
#   /usr/lib/corvel-desktop/corvel-watchdog ends the backend's tree if the shell dies
#   /usr/lib/corvel-desktop/web-extensions/ the web view's extension for its web process
#   /usr/lib/corvel-desktop/backend/        the backend, shipped in a package of its own
#   /usr/bin/corvel                         launcher: a link to the shell
#   /usr/share/applications, metainfo, icons/hicolor
#
# Two packages: corvel-desktop (the shell) and corvel-desktop-standin-backend
# (the stand-in backend, so that the demo can be installed beside it).

set(CORVEL_INSTALL_DIR lib/${CORVEL_PACKAGE})

install(TARGETS Corvel corvel-watchdog RUNTIME DESTINATION ${CORVEL_INSTALL_DIR} COMPONENT shell)
install(FILES ${CORVEL_WEB_EXTENSION} DESTINATION ${CORVEL_INSTALL_DIR}/web-extensions
  COMPONENT shell)
# A relative link, so the launcher works under any prefix; the shell finds its
# resource folder through the link's target, not through the link.
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/launcher)
file(CREATE_LINK ../${CORVEL_INSTALL_DIR}/${CORVEL_EXECUTABLE}
  ${CMAKE_BINARY_DIR}/launcher/corvel SYMBOLIC)
install(FILES ${CMAKE_BINARY_DIR}/launcher/corvel DESTINATION bin COMPONENT shell)

configure_file(packaging/linux/org.quandor.corvel.desktop.in
  ${CMAKE_BINARY_DIR}/packaging/${CORVEL_IDENTIFIER}.desktop @ONLY)
configure_file(packaging/linux/org.quandor.corvel.metainfo.xml.in
  ${CMAKE_BINARY_DIR}/packaging/${CORVEL_IDENTIFIER}.metainfo.xml @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/packaging/${CORVEL_IDENTIFIER}.desktop
  DESTINATION share/applications COMPONENT shell)
install(FILES ${CMAKE_BINARY_DIR}/packaging/${CORVEL_IDENTIFIER}.metainfo.xml
  DESTINATION share/metainfo COMPONENT shell)

foreach(size 16 24 32 48 64 128 256)
  install(FILES icons/${size}x${size}.png DESTINATION share/icons/hicolor/${size}x${size}/apps
    RENAME ${CORVEL_IDENTIFIER}.png COMPONENT shell)
endforeach()
install(FILES icons/128x128@2x.png DESTINATION share/icons/hicolor/128x128@2/apps
  RENAME ${CORVEL_IDENTIFIER}.png COMPONENT shell)
install(FILES icons/icon.svg DESTINATION share/icons/hicolor/scalable/apps
  RENAME ${CORVEL_IDENTIFIER}.svg COMPONENT shell)

install(TARGETS velkin-backend RUNTIME DESTINATION ${CORVEL_INSTALL_DIR}/backend COMPONENT standin)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${CORVEL_PACKAGE})
set(CPACK_PACKAGE_VENDOR ${CORVEL_COMPANY})
set(CPACK_PACKAGE_CONTACT "${CORVEL_COMPANY}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL shell standin)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # name_version_arch.deb
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)   # dependencies from the linked libraries
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_SHELL_PACKAGE_NAME ${CORVEL_PACKAGE})
set(CPACK_COMPONENT_SHELL_DESCRIPTION "${CORVEL_DESCRIPTION}")
set(CPACK_DEBIAN_STANDIN_PACKAGE_NAME ${CORVEL_PACKAGE}-standin-backend)
set(CPACK_COMPONENT_STANDIN_DESCRIPTION
  "Stand-in backend for ${CORVEL_PACKAGE}\n A small local web server in place of the real backend, for demonstrations.")
set(CPACK_DEBIAN_STANDIN_PACKAGE_DEPENDS "${CORVEL_PACKAGE} (= ${PROJECT_VERSION})")
include(CPack)
