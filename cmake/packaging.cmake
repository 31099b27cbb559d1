# The zip to hand out for running Mistpane without installing it:
#   cpack --preset release   ->   build/release/Mistpane-<version>-win32.zip
# It holds dist as it is, in one folder, minus what only the application
# package needs (its manifest and logos), so whatever ships in dist ships in
# the zip too, with a README.txt beside it.
# cpack does not build: naming the binaries makes it stop when they are not
# built yet, instead of making a zip without them.
install(FILES $<TARGET_FILE:Mistpane> $<TARGET_FILE:cpicker> DESTINATION .)
# What Mistpane is, where it keeps its files, how to quit it and to start it
# at sign-in: for someone who has only the zip. The package has its own
# listing in Start and the Store, so dist does not carry it.
install(FILES ${PROJECT_SOURCE_DIR}/package/README.txt DESTINATION .)
install(DIRECTORY ${MISTPANE_DIST}/ DESTINATION .
        PATTERN Mistpane.exe EXCLUDE
        PATTERN CPicker.dll EXCLUDE
        PATTERN AppxManifest.xml EXCLUDE
        PATTERN Assets EXCLUDE)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME Mistpane)
set(CPACK_PACKAGE_VENDOR "${MISTPANE_PUBLISHER_DISPLAY_NAME}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME Mistpane-${PROJECT_VERSION}-win32)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
include(CPack)
