# SPDX-License-Identifier: GPL-3.0-or-later
# Installation beyond the program itself (man page, icons, licence and changelogs) and the Debian
# package made from the build tree:
#
#   cmake --build build && (cd build && cpack -G DEB)
#
# The package's dependencies come from dpkg-shlibdeps (needs dpkg-dev and file). Included from the
# top-level CMakeLists.txt after the program's own install rules.

# The project has no web site yet: the reserved .example domain (RFC 2606) stands in, here and
# in ui/org.quintor.Quintor2.metainfo.xml. Set both when the project is published.
set(QUINTOR_HOMEPAGE "https://quintor.example/" CACHE STRING "Project homepage, for the package")
set(QUINTOR_MAINTAINER "The Quintor 2 developers <quintor2@quintor.example>"
    CACHE STRING "Package maintainer, as in packaging/changelog.Debian")
set(QUINTOR_DEBIAN_RELEASE 1 CACHE STRING "Debian revision of the package")

# Compressed copies, made when CMake configures (and again when a source changes), so packaging
# needs no extra build target. gzip -n keeps names and times out, so the files are reproducible.
find_program(QUINTOR_GZIP gzip REQUIRED)
set(quintor_packaging_dir ${PROJECT_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${quintor_packaging_dir})
function(quintor_gzip source output)
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
  execute_process(COMMAND ${QUINTOR_GZIP} -9 -n -c ${source} OUTPUT_FILE ${output}
                  RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "gzip ${source} failed: ${result}")
  endif()
endfunction()

# The Debian changelog must name the version being packaged, and its maintainer.
file(STRINGS ${PROJECT_SOURCE_DIR}/packaging/changelog.Debian quintor_debian_changelog)
list(GET quintor_debian_changelog 0 quintor_debian_top)
set(quintor_debian_version "${PROJECT_VERSION}-${QUINTOR_DEBIAN_RELEASE}")
if(NOT quintor_debian_top MATCHES "^quintor2 \\(${quintor_debian_version}\\) ")
  message(WARNING "packaging/changelog.Debian starts \"${quintor_debian_top}\", "
                  "not version ${quintor_debian_version}: add an entry for it")
endif()

quintor_gzip(${PROJECT_SOURCE_DIR}/docs/quintor2.1 ${quintor_packaging_dir}/quintor2.1.gz)
quintor_gzip(${PROJECT_SOURCE_DIR}/CHANGELOG.md ${quintor_packaging_dir}/changelog.gz)
quintor_gzip(${PROJECT_SOURCE_DIR}/packaging/changelog.Debian
             ${quintor_packaging_dir}/changelog.Debian.gz)

install(FILES ${quintor_packaging_dir}/quintor2.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# Icons: the 32-pixel picture the program draws for itself, and the scalable one with its
# renderings (ui/icons/render.sh).
foreach(size 48 64 128 256)
  install(FILES ${PROJECT_SOURCE_DIR}/ui/icons/${size}x${size}/org.quintor.Quintor2.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/ui/icons/org.quintor.Quintor2.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# Licence and changelogs, where Debian keeps them (share/doc/quintor2).
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright
              ${quintor_packaging_dir}/changelog.gz
              ${quintor_packaging_dir}/changelog.Debian.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
# What lintian may say about this package that is as meant (a file named after the package).
install(FILES ${PROJECT_SOURCE_DIR}/packaging/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME quintor2)

# ---- The Debian package
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quintor2)
set(CPACK_PACKAGE_VENDOR "The Quintor 2 developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "slow FSK Hellschreiber for troposcatter")
set(CPACK_PACKAGE_DESCRIPTION
    "Quintor 2 sends and receives text in slow frequency-shift-keyed Feld-Hell\n"
    "(Hellschreiber) through a sound card wired to a radio. Each pixel is a quarter\n"
    "of a second of a 1000 Hz or 500 Hz tone, so a signal deep in the noise of a\n"
    "troposcatter path can still be read.\n"
    ".\n"
    "The window shows a waterfall of the receive spectrum and the received text as\n"
    "two Hell lines. The transmitter is keyed through the DTR and RTS lines of a\n"
    "serial port or by CAT command through Hamlib. From the command line the\n"
    "program writes transmissions to WAV files and reads recordings back.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_PACKAGE_CONTACT "${QUINTOR_MAINTAINER}")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/COPYING)
set(CPACK_STRIP_FILES ON)
set(CPACK_QUINTOR_STRIP "${CMAKE_STRIP}")
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/strip.cmake)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(quintor_dir_permissions OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                            WORLD_READ WORLD_EXECUTE)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${quintor_dir_permissions})

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${QUINTOR_DEBIAN_RELEASE})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${QUINTOR_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION hamradio)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${QUINTOR_HOMEPAGE}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libpulse0 (the sound server's client library, never the server) comes from dpkg-shlibdeps.
# Qt finds its display plugins at run time, so dpkg-shlibdeps cannot see them.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
# ALSA's route to PulseAudio; PipeWire desktops route ALSA through pipewire-alsa instead. Never
# the pulseaudio daemon itself: on a PipeWire desktop it would replace the desktop's sound.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libasound2-plugins | pipewire-alsa")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "libhamlib-utils, pavucontrol")
include(CPack)
