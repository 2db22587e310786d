# The packages (./corvane.sh package, or cpack in the build folder). On
# Windows, the ZIP archive of what cmake --install lays out: the programs and
# every library they load that Windows itself does not have.
if(WIN32)
  include(CorvaneWindowsArchive)
  return()
endif()

# The Debian package:
# what cmake --install puts under /usr, stripped, with the dependencies that
# dpkg-shlibdeps finds.
#
# The transport libraries are inside the executables, not files of the
# package, so dpkg-shlibdeps would not see what they need (libcrypto of
# OpenSSL: libssl3). The packaging step therefore also asks dpkg-shlibdeps
# about the two libraries and adds the packages that they alone need
# (CorvanePackageDepends.cmake, run by cpack).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME corvane)
set(CPACK_PACKAGE_VENDOR Brenmoor)
set(CPACK_PACKAGE_CONTACT "Brenmoor <bugreport@brenmoor.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "find NXR-730 converters and edit their network settings")
set(CPACK_PACKAGE_DESCRIPTION
"Corvane is the technician's utility for the NXR-730 family of
Ethernet-to-RS-485 converters: it finds them on the local network, lists
them, reads and edits their network settings and restarts them, for both
firmware generations. corvane is the window; corvane-cli does the same from
a shell, for scripts and whole sites.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)
# The checksum of corvane is stamped again after the strip (src/main/gui).
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # corvane_<version>_<arch>.deb
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/CorvanePackageDepends.cmake)
file(GENERATE OUTPUT ${CPACK_PROJECT_CONFIG_FILE} CONTENT "cmake_policy(VERSION 3.25)
set(CORVANE_EMBEDDED_LIBRARIES \"$<TARGET_FILE:ethernetapi>;$<TARGET_FILE:ethernetv2api>\")
set(CORVANE_EXECUTABLES \"$<TARGET_FILE:corvane-cli>$<$<TARGET_EXISTS:corvane>:;$<TARGET_FILE:corvane>>\")
include(${CMAKE_CURRENT_LIST_DIR}/CorvanePackageDepends.cmake)
")
include(CPack)
