# What `cmake --install` lays out for users, and the .deb CPack makes of it. Only the client is
# installed (component "client"): the local service and the tests stay in the build tree.
include(GNUInstallDirs)

set(_packaging ${PROJECT_SOURCE_DIR}/packaging)
install(TARGETS quillmere RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT client)
install(FILES ${_packaging}/com.quillmere.client.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT client)
install(FILES ${PROJECT_SOURCE_DIR}/shell/resources/icon.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps
        RENAME com.quillmere.client.png COMPONENT client)
configure_file(${_packaging}/com.quillmere.client.metainfo.xml.in
               ${CMAKE_BINARY_DIR}/com.quillmere.client.metainfo.xml @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/com.quillmere.client.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT client)

# A package is for users; a build whose update endpoint and key the environment may replace
# is for tests only.
if(QUILLMERE_TEST_UPDATE_OVERRIDE)
    message(STATUS "No package: QUILLMERE_TEST_UPDATE_OVERRIDE makes this a test build")
    return()
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quillmere)
set(CPACK_PACKAGE_VENDOR "Quillmere")
set(CPACK_PACKAGE_CONTACT "Quillmere <support@${QUILLMERE_WEB_DOMAIN}>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Quillmere小说文本超分辨率 桌面客户端")
set(CPACK_PACKAGE_DESCRIPTION "Desktop client for the Quillmere novel-text super-resolution \
service: it streams the lines the service writes into a skeleton chapter and keeps every result \
on disk.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};client;/")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://${QUILLMERE_WEB_DOMAIN}/")
# The libraries the executable links are found by dpkg-shlibdeps; the programs it starts and
# the fonts the page's Chinese text needs cannot be, so they are recommended here: Noto CJK for
# the common ideographs, BabelStone Han for the rarer ones of the extensions (𠀀 𪚥), Noto Color
# Emoji for the emoji writers use.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "xdg-utils, fonts-noto-cjk, fonts-babelstone-han, fonts-noto-color-emoji")
include(CPack)
