# Packages made by CPack from the install rules. In the build folder,
#   cpack -G DEB
# writes kistel_<version>_<architecture>.deb; its library dependencies come from
# dpkg-shlibdeps (package dpkg-dev), which also needs the program `file`.

set(KISTEL_PACKAGE_MAINTAINER "Kistel <kistel@example.org>"
    CACHE STRING "Maintainer named in the packages, as \"Name <address>\"")

set(CPACK_PACKAGE_NAME kistel)
set(CPACK_PACKAGE_VENDOR Kistel)
set(CPACK_PACKAGE_CONTACT ${KISTEL_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "pack project folders into versioned ZIP archives")
set(CPACK_PACKAGE_DESCRIPTION
    "Kistel turns a project folder into a clean, versioned, stored ZIP archive\n"
    "below an archive root and keeps a history of every run. For World of\n"
    "Warcraft addons it checks that the archive holds exactly one addon folder\n"
    "whose TOC file fits its name.\n"
    "\n"
    "The package holds the window program kistel and the command kistel-pack\n"
    "for scripts. The interface is German.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The uploads load libcurl when they start, so dpkg-shlibdeps cannot see it.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcurl4 (>= 7.62)")
# The window opens folders and archives through xdg-open; packing works without it.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS xdg-utils)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_GENERATOR DEB)
endif()

include(CPack)
