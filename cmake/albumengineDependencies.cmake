# What the engine is built with and what a static link of it needs, found
# once for the build, the fuzz build and the installed package. Included by
# albumengineConfig.cmake, a dependency that is missing there makes
# find_package(albumengine) fail with a message instead of stopping cmake.
include(CMakeFindDependencyMacro)

# The pkg-config modules, also written into albumengine.pc.
set(ALBUM_PKG_MODULES icu-uc icu-i18n inih cairo cairo-pdf pangocairo vips exiv2 nettle zlib)

macro(album_find_package name)
    if(ALBUM_FROM_PACKAGE_CONFIG)
        find_dependency(${name} ${ARGN})
    else()
        find_package(${name} REQUIRED ${ARGN})
    endif()
endmacro()

macro(album_find_modules prefix)
    if(ALBUM_FROM_PACKAGE_CONFIG)
        pkg_check_modules(${prefix} QUIET IMPORTED_TARGET ${ARGN})
        if(NOT ${prefix}_FOUND)
            set(albumengine_FOUND FALSE)
            set(albumengine_NOT_FOUND_MESSAGE "albumengine needs the pkg-config modules ${ARGN}")
            return()
        endif()
    else()
        pkg_check_modules(${prefix} REQUIRED IMPORTED_TARGET ${ARGN})
    endif()
endmacro()

album_find_package(PkgConfig)
album_find_package(Threads)
album_find_package(ICU COMPONENTS uc i18n)
album_find_modules(INIH inih)
# The PDF printer: cairo pages, pango text, libvips thumbnails.
album_find_modules(CAIRO cairo cairo-pdf)
album_find_modules(PANGOCAIRO pangocairo)
album_find_modules(VIPS vips)
# What picture files say about themselves: EXIF, XMP, IPTC.
album_find_modules(EXIV2 exiv2)
# The hash of the pictures' fingerprints, and their section's checksum.
album_find_modules(NETTLE nettle)
album_find_modules(ZLIB zlib)

set(ALBUM_DEPENDENCY_TARGETS ICU::uc ICU::i18n PkgConfig::INIH Threads::Threads
    PkgConfig::CAIRO PkgConfig::PANGOCAIRO PkgConfig::VIPS PkgConfig::EXIV2 PkgConfig::NETTLE PkgConfig::ZLIB)
