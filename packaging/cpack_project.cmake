# Read by cpack for each generator: the Debian packages are the desktop app
# (with its "deb" note) and the backend; the tarball is the desktop app alone
# (with its "tarball" note), in one folder that it replaces in place.
if(CPACK_GENERATOR STREQUAL "DEB")
    set(CPACK_COMPONENTS_ALL desktop desktop_deb server)
    set(CPACK_COMPONENTS_GROUPING ONE_PER_GROUP)
elseif(CPACK_GENERATOR STREQUAL "TGZ")
    set(CPACK_COMPONENTS_ALL desktop desktop_tarball)
    set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
    set(CPACK_PACKAGING_INSTALL_PREFIX "")
    # One top folder: the updater swaps that folder whole.
    set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
    set(CPACK_ARCHIVE_FILE_NAME "velicor-${CPACK_PACKAGE_VERSION}-linux-x86_64")
    set(CPACK_PACKAGE_FILE_NAME "velicor-${CPACK_PACKAGE_VERSION}-linux-x86_64")
endif()
