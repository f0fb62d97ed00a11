# The documents the install puts beside the program, and the Debian
# packages `make package` builds from these same install rules with CPack's
# DEB generator:
#
#   albumengine      the album command, its manual pages and completions,
#                    the shared library and its worker, the documents
#   albumengine-dev  the public headers, the static library, the CMake
#                    package and albumengine.pc
#
# The packages' run-time dependencies are computed by dpkg-shlibdeps from
# the binaries; only the -dev package's are named here (the -dev packages of
# what its static library and albumengine.pc's Requires.private need).
include_guard(GLOBAL)

install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT command)
install(DIRECTORY docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT command)

set(ALBUM_MAINTAINER "Album engine developers <developers@albumengine.example>")
set(ALBUM_RUNTIME_PACKAGE albumengine)
set(ALBUM_DEV_PACKAGE albumengine-dev)

# What Debian asks of every package's documentation folder: the copyright
# file and the changelog, compressed as dpkg does.
option(ALBUM_DEBIAN_PACKAGE "Install the files the Debian packages carry (make package)" OFF)
if(ALBUM_DEBIAN_PACKAGE)
    # One date per release, so that two builds of it make the same bytes.
    set(ALBUM_CHANGELOG_DATE "Fri, 01 Jan 2027 00:00:00 +0000")
    set(album_debian ${CMAKE_CURRENT_BINARY_DIR}/debian)
    configure_file(cmake/debian/changelog.in ${album_debian}/changelog @ONLY)
    find_program(ALBUM_GZIP gzip REQUIRED)
    execute_process(COMMAND ${ALBUM_GZIP} -n -9 -c ${album_debian}/changelog
        OUTPUT_FILE ${album_debian}/changelog.gz RESULT_VARIABLE album_gzip_status)
    if(NOT album_gzip_status EQUAL 0)
        message(FATAL_ERROR "gzip could not compress the changelog")
    endif()
    foreach(pair "${ALBUM_RUNTIME_PACKAGE};command" "${ALBUM_DEV_PACKAGE};development")
        list(GET pair 0 package)
        list(GET pair 1 component)
        install(FILES cmake/debian/copyright ${album_debian}/changelog.gz
            DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
    endforeach()
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${ALBUM_RUNTIME_PACKAGE})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Album engine developers")
set(CPACK_PACKAGE_CONTACT ${ALBUM_MAINTAINER})
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ONE_PER_GROUP)
set(CPACK_COMPONENTS_ALL library command development)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${ALBUM_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libalbumengine.so.1's shlibs entry and the ldconfig trigger, written
# here: CPack's own (GENERATE_SHLIBS) would call ldconfig from maintainer
# scripts, which Debian has replaced by the trigger.
set(album_control ${CMAKE_CURRENT_BINARY_DIR}/debian/control)
file(WRITE ${album_control}/shlibs
    "libalbumengine ${PROJECT_VERSION_MAJOR} ${ALBUM_RUNTIME_PACKAGE} (>= ${PROJECT_VERSION})\n")
file(WRITE ${album_control}/triggers "activate-noawait ldconfig\n")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${album_control}/shlibs ${album_control}/triggers)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${ALBUM_RUNTIME_PACKAGE})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "make, change, search, merge and print picture albums
An album is a notebook: every category is a tab holding pictures, and a
table of contents lists the tabs with their picture counts. The album
command makes albums, adds pictures and captions, searches, merges albums,
finds moved picture files and prints an album to PDF; album serve shows
and edits an album in a web browser.
.
This package holds the album command with its manual pages and its
completion for bash, zsh and fish, and the album engine's shared library
with the worker program it reads picture metadata in.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME ${ALBUM_DEV_PACKAGE})
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "${ALBUM_RUNTIME_PACKAGE} (= ${PROJECT_VERSION}), \
libicu-dev, libinih-dev, libcairo2-dev, libpango1.0-dev, libvips-dev, libexiv2-dev, nettle-dev, zlib1g-dev")
set(CPACK_DEBIAN_DEV_DESCRIPTION "album engine: headers and static library
The public headers of the album engine, its static library and the link
name of its shared one, with the CMake package (find_package(albumengine))
and albumengine.pc for pkg-config.")

include(CPack)
cpack_add_component_group(runtime)
cpack_add_component_group(dev)
cpack_add_component(library GROUP runtime)
cpack_add_component(command GROUP runtime)
cpack_add_component(development GROUP dev DEPENDS library)
