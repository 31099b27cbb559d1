# The one version of Mistpane is the project's (project() in the top-level
# CMakeLists.txt). Everything that states a version takes it from here: the
# version resources of Mistpane.exe and CPicker.dll, the application manifest,
# the package manifest and the zip's name.

# Windows versions have four parts.
set(version_tweak "${PROJECT_VERSION_TWEAK}")
if(version_tweak STREQUAL "")
  set(version_tweak 0)
endif()
set(MISTPANE_FILE_VERSION
    "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.${version_tweak}")
string(REPLACE "." "," MISTPANE_VERSION_COMMAS "${MISTPANE_FILE_VERSION}")
unset(version_tweak)
# The package manifest's Identity version has four parts too.
set(MISTPANE_PACKAGE_VERSION ${MISTPANE_FILE_VERSION})

# The name shown as publisher: the common name of the publisher's
# distinguished name, or all of it when it has none.
if(MISTPANE_PUBLISHER MATCHES "(^|[,;] *)CN=(\"[^\"]*\"|[^,;]*)")
  string(REGEX REPLACE "^\"(.*)\"$" "\\1" MISTPANE_PUBLISHER_DISPLAY_NAME "${CMAKE_MATCH_2}")
  string(STRIP "${MISTPANE_PUBLISHER_DISPLAY_NAME}" MISTPANE_PUBLISHER_DISPLAY_NAME)
else()
  set(MISTPANE_PUBLISHER_DISPLAY_NAME "${MISTPANE_PUBLISHER}")
endif()

set(MISTPANE_COPYRIGHT "Copyright © 2026 ${MISTPANE_PUBLISHER_DISPLAY_NAME}" CACHE STRING
    "Copyright line of the version resources")

# The application manifest (RT_MANIFEST 1 of Mistpane.exe and of the test
# programs), found by windres through this folder.
set(MISTPANE_GENERATED_RESOURCES ${CMAKE_BINARY_DIR}/resources)
configure_file(${PROJECT_SOURCE_DIR}/resources/mistpane.manifest.in
               ${MISTPANE_GENERATED_RESOURCES}/mistpane.manifest @ONLY)

# mistpane_version_resource(TARGET FILENAME VFT_APP|VFT_DLL): gives the target
# a version resource that names it FILENAME.
function(mistpane_version_resource target filename filetype)
  set(MISTPANE_VERSION_FILENAME ${filename})
  get_filename_component(MISTPANE_VERSION_INTERNAL ${filename} NAME_WE)
  set(MISTPANE_VERSION_FILETYPE ${filetype})
  # A quotation mark in an .rc string is written twice.
  string(REPLACE "\"" "\"\"" MISTPANE_PUBLISHER_DISPLAY_NAME "${MISTPANE_PUBLISHER_DISPLAY_NAME}")
  string(REPLACE "\"" "\"\"" MISTPANE_COPYRIGHT "${MISTPANE_COPYRIGHT}")
  set(rc ${MISTPANE_GENERATED_RESOURCES}/${MISTPANE_VERSION_INTERNAL}-version.rc)
  configure_file(${PROJECT_SOURCE_DIR}/resources/version.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
endfunction()
