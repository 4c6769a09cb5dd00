# What a release stamps into every module: the version from the repository's
# one VERSION file, the copyright line from LICENSE, and the build settings
# that make two builds of one commit give the same bytes wherever and
# whenever they run.
file(STRINGS "${CMAKE_SOURCE_DIR}/VERSION" WEXA_VERSION LIMIT_COUNT 1)
string(STRIP "${WEXA_VERSION}" WEXA_VERSION)
if(NOT WEXA_VERSION MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)$")
  message(FATAL_ERROR "VERSION holds \"${WEXA_VERSION}\"; expected three numbers such as 1.2.3")
endif()
set(WEXA_VERSION_COMMAS "${CMAKE_MATCH_1},${CMAKE_MATCH_2},${CMAKE_MATCH_3},0")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/VERSION" "${CMAKE_SOURCE_DIR}/LICENSE")

file(STRINGS "${CMAKE_SOURCE_DIR}/LICENSE" WEXA_COPYRIGHT REGEX "^Copyright " LIMIT_COUNT 1)
if(NOT WEXA_COPYRIGHT MATCHES "^Copyright \\(c\\) [0-9]+ (.+)$")
  message(FATAL_ERROR "LICENSE has no line \"Copyright (c) <year> <holder>\"")
endif()
set(WEXA_COPYRIGHT_HOLDER "${CMAKE_MATCH_1}")

if(WIN32)
  # No build paths in the objects (the source and build trees are wherever
  # the release was checked out), and no link time in the PE headers.
  add_compile_options("-ffile-prefix-map=${CMAKE_SOURCE_DIR}=." "-ffile-prefix-map=${CMAKE_BINARY_DIR}=.")
  add_link_options(-Wl,--no-insert-timestamp)
endif()

# wexa_version_resource(<module> <description> <out variable>): writes the
# module's version resource script and names it in <out variable>.
function(wexa_version_resource name description out)
  if(description STREQUAL "")
    message(FATAL_ERROR "${name}: wexa_add_gauge needs a DESCRIPTION naming the gauge (shown in the file's properties)")
  endif()
  set(WEXA_GAUGE_NAME ${name})
  set(WEXA_GAUGE_DESCRIPTION "${description}")
  set(rc "${CMAKE_CURRENT_BINARY_DIR}/${name}_version.rc")
  configure_file("${CMAKE_SOURCE_DIR}/cmake/version.rc.in" "${rc}" @ONLY)
  set(${out} "${rc}" PARENT_SCOPE)
endfunction()

# wexa_image_base(<module>): the address the module asks Windows to load it
# at. The linker's own choice hashes the output file's full path, so a tree
# checked out elsewhere would give other bytes; this one hashes the module
# name the same way (256 KiB steps above 0x61300000, room for the largest
# module), so the modules of one panel still rarely need relocating.
function(wexa_image_base name)
  string(MD5 hash "${name}")
  string(SUBSTRING "${hash}" 0 8 hash)
  math(EXPR base "0x61300000 + ((0x${hash} << 16) & 0x0FFC0000)" OUTPUT_FORMAT HEXADECIMAL)
  target_link_options(${name} PRIVATE "-Wl,--image-base,${base}")
endfunction()
