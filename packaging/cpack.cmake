# The Debian package for system installs: the install tree under /usr, with its dependencies
# computed from the installed binaries by dpkg-shlibdeps. scripts/package.sh builds it.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tovra)
set(CPACK_PACKAGE_VENDOR Halvik)
set(CPACK_PACKAGE_CONTACT "${TOVRA_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TOVRA_MAINTAINER}")
set(CPACK_PACKAGE_VERSION ${TOVRA_VERSION})
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# The synopsis follows the package name in listings, so it does not repeat it.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Desktop app for autonomous infrastructure intelligence")
set(description "Watches the systems you run for your clients: live service health, incidents \
opened from correlated signals, diagnoses with the evidence they cite, fix plans that run only \
after you approve the exact frozen plan, and a hash-chained audit trail. ${TOVRA_CORE_NOTE}")
# Wrapped at 79 columns, as package managers show it.
# (Its own semicolons are held aside: CMake lists are separated by them.)
string(REPLACE ";" "<semicolon>" words "${description}")
string(REPLACE " " ";" words "${words}")
set(line "")
set(CPACK_PACKAGE_DESCRIPTION "")
foreach(word IN LISTS words)
  string(LENGTH "${line} ${word}" length)
  if(line AND length GREATER 78)
    string(APPEND CPACK_PACKAGE_DESCRIPTION "${line}\n")
    set(line "${word}")
  elseif(line)
    string(APPEND line " ${word}")
  else()
    set(line "${word}")
  endif()
endforeach()
string(APPEND CPACK_PACKAGE_DESCRIPTION "${line}")
string(REPLACE "<semicolon>" ";" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")

set(CPACK_DEBIAN_PACKAGE_VERSION ${TOVRA_DEBIAN_VERSION})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# Compressing the Node.js runtime is most of the packaging time; use every core for it.
set(CPACK_THREADS 0)

include(CPack)
