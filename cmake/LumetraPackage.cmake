# The Debian package of the application (scripts/package runs cpack -G DEB on a Release tree
# installed under /usr): named lumetra, versioned after the project version and the build number,
# its Depends found by dpkg-shlibdeps, the Secret Service recommended. The copyright file and the
# changelog that Debian asks of every package are installed with the rest.

# A Debian version starts with a digit and holds only letters, digits and ". + ~": the build number
# (git describe, or the setting) follows the project version.
string(REGEX REPLACE "[^A-Za-z0-9.+~]+" "." package_build "${lumetra_build_number}")
set(LUMETRA_PACKAGE_VERSION "${PROJECT_VERSION}")
set(LUMETRA_PACKAGE_BUILD "unknown")
if(NOT package_build STREQUAL "")
    string(APPEND LUMETRA_PACKAGE_VERSION "+${package_build}")
    set(LUMETRA_PACKAGE_BUILD "${lumetra_build_number}")
endif()
if(LUMETRA_SUPPORT_EMAIL STREQUAL "")
    set(LUMETRA_PACKAGE_MAINTAINER "Lumetra <support@lumetra.com>")
else()
    set(LUMETRA_PACKAGE_MAINTAINER "Lumetra <${LUMETRA_SUPPORT_EMAIL}>")
endif()
string(SUBSTRING "${LUMETRA_RELEASE_DATE}" 0 4 LUMETRA_RELEASE_YEAR)
execute_process(COMMAND date -u -R -d "${LUMETRA_RELEASE_DATE}" OUTPUT_VARIABLE LUMETRA_PACKAGE_DATE
                OUTPUT_STRIP_TRAILING_WHITESPACE)

set(package_docs "${CMAKE_INSTALL_DATADIR}/doc/lumetra")
configure_file("${PROJECT_SOURCE_DIR}/resources/package/copyright.in" "${PROJECT_BINARY_DIR}/package/copyright" @ONLY)
configure_file("${PROJECT_SOURCE_DIR}/resources/package/changelog.in" "${PROJECT_BINARY_DIR}/package/changelog" @ONLY)
add_custom_command(OUTPUT "${PROJECT_BINARY_DIR}/package/changelog.gz"
    COMMAND gzip -9 -n -c "${PROJECT_BINARY_DIR}/package/changelog" > "${PROJECT_BINARY_DIR}/package/changelog.gz"
    DEPENDS "${PROJECT_BINARY_DIR}/package/changelog" VERBATIM)
add_custom_target(lumetra_package_docs ALL DEPENDS "${PROJECT_BINARY_DIR}/package/changelog.gz")
install(FILES "${PROJECT_BINARY_DIR}/package/copyright" "${PROJECT_BINARY_DIR}/package/changelog.gz"
        DESTINATION "${package_docs}")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME lumetra)
set(CPACK_PACKAGE_VERSION "${LUMETRA_PACKAGE_VERSION}")
set(CPACK_PACKAGE_VENDOR Lumetra)
set(CPACK_PACKAGE_CONTACT "${LUMETRA_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "clipboard history with search, snippets and secure items")
set(CPACK_PACKAGE_DESCRIPTION "Lumetra records every copy (text, rich text, links, images, files and
any other format) into an encrypted local database, finds it again in a
floating panel, keeps named snippets with their own shortcuts, hides secure
items until the user authenticates again, and types clips into fields that
refuse pasting. It runs in an X11 session, and under Wayland on XWayland.")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The database key is kept in the Secret Service, which one of these keyrings provides.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnome-keyring | kwalletmanager | keepassxc")
# The TIFF and WebP decoders of the file previews.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "qt6-image-formats-plugins")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGE_DIRECTORY "${PROJECT_BINARY_DIR}/package")
include(CPack)
