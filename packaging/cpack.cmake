# The Debian package for system installs: the install tree under /usr, with its dependencies
# computed from the installed binaries by dpkg-shlibdeps. scripts/package.sh builds it.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tovra)
set(CPACK_PACKAGE_VENDOR Halvik)
set(CPACK_PACKAGE_CONTACT Halvik)
set(CPACK_PACKAGE_VERSION ${TOVRA_VERSION})
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Tovra desktop: autonomous infrastructure intelligence")
set(CPACK_PACKAGE_DESCRIPTION "Watches the systems you run for your clients: live service \
health, incidents opened from correlated signals, diagnoses with the evidence they cite, fix plans \
that run only after you approve the exact frozen plan, and a hash-chained audit trail. \
${TOVRA_CORE_NOTE}")

set(CPACK_DEBIAN_PACKAGE_VERSION ${TOVRA_DEBIAN_VERSION})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# Compressing the Node.js runtime is most of the packaging time; use every core for it.
set(CPACK_THREADS 0)

include(CPack)
