# The Debian package, built by CPack's DEB generator (`bash scripts/package.sh`). Its version is
# the project's; packaging/changelog must have an entry for it, whose date is also the release
# date in the AppStream metadata.

set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             "${CMAKE_CURRENT_LIST_DIR}/changelog")
file(STRINGS "${CMAKE_CURRENT_LIST_DIR}/changelog" ORVANTA_CHANGELOG_TOP LIMIT_COUNT 1)
if(NOT ORVANTA_CHANGELOG_TOP MATCHES "^orvanta \\(([^)]+)\\)")
  message(FATAL_ERROR "packaging/changelog does not start with an entry for orvanta")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "packaging/changelog's latest entry is ${CMAKE_MATCH_1}, the project is "
                      "${PROJECT_VERSION}: add an entry for ${PROJECT_VERSION}")
endif()
# The first trailer line is the latest entry's:
# " -- Name <address>  Thu, 17 Dec 2026 12:00:00 +0000".
file(STRINGS "${CMAKE_CURRENT_LIST_DIR}/changelog" ORVANTA_CHANGELOG_TRAILERS REGEX "^ -- ")
list(GET ORVANTA_CHANGELOG_TRAILERS 0 ORVANTA_CHANGELOG_TRAILER)
if(NOT ORVANTA_CHANGELOG_TRAILER MATCHES
   ">  [A-Z][a-z][a-z], ([0-9]+) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ")
  message(FATAL_ERROR "packaging/changelog: no date in \"${ORVANTA_CHANGELOG_TRAILER}\"")
endif()
set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(FIND months "${CMAKE_MATCH_2}" month)
if(month EQUAL -1)
  message(FATAL_ERROR "packaging/changelog: no month ${CMAKE_MATCH_2}")
endif()
math(EXPR month "${month} + 1")
set(day "${CMAKE_MATCH_1}")
set(year "${CMAKE_MATCH_3}")
if(month LESS 10)
  set(month "0${month}")
endif()
string(REGEX REPLACE "^0" "" day "${day}")
if(day LESS 10)
  set(day "0${day}")
endif()
set(ORVANTA_RELEASE_DATE "${year}-${month}-${day}")

# Debian's copyright file and changelog, in the package's documentation folder (the changelog is
# compressed while packaging, in finish_staging.cmake).
install(FILES "${CMAKE_CURRENT_LIST_DIR}/copyright" "${CMAKE_CURRENT_LIST_DIR}/changelog"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/orvanta")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orvanta)
set(CPACK_PACKAGE_VENDOR Pelmark)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "Orvanta Team <orvanta@pelmark.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "periodic review of your projects, one project at a time")
set(CPACK_PACKAGE_DESCRIPTION_FILE "${CMAKE_CURRENT_LIST_DIR}/description.txt")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
    GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_PRE_BUILD_SCRIPTS "${CMAKE_CURRENT_LIST_DIR}/finish_staging.cmake")
set(CPACK_ORVANTA_STRIP "${CMAKE_STRIP}")

# orvanta_VERSION_ARCH.deb
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Beyond the linked libraries: Qt's SVG plugin draws the icon, and gio (or xdg-open) hands the
# launcher's orvanta: URLs to the panel.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6svg6, libglib2.0-bin | xdg-utils")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS taskwarrior)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS syncthing)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

include(CPack)
