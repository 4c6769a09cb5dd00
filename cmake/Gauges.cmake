# wexa_add_gauge(<module> SOURCES <files...> [LIBRARIES <targets...>] [ART <module>] [RC <file>]
#                [DESCRIPTION "<what the gauge is, and its gauge name>"] [TEST])
#
# Builds one gauge module from its sources and its <module>.rc. The pictures
# and sounds the .rc names are made by the art generator (for the module
# named by ART, the module itself by default). The win32 build links a
# 32-bit DLL named <module>.gau into dist/gauges that exports exactly
# ImportTable and Linkage and carries a version resource whose description
# is DESCRIPTION (see cmake/Release.cmake); the native build makes <module>.so, whose
# resources are embedded as a table the host registers. A TEST module is a
# native fixture for the host's tests: it goes to test-gauges, not to the panel.
function(wexa_add_gauge name)
  cmake_parse_arguments(GAUGE "TEST" "ART;RC;DESCRIPTION" "SOURCES;LIBRARIES" ${ARGN})
  if(NOT GAUGE_ART)
    set(GAUGE_ART ${name})
  endif()
  set(rc "${CMAKE_CURRENT_SOURCE_DIR}/${name}.rc")
  if(GAUGE_RC)
    set(rc "${CMAKE_CURRENT_SOURCE_DIR}/${GAUGE_RC}")
  endif()
  set(art_dir "${WEXA_ART_DIR}/${GAUGE_ART}")

  # The files the .rc names are the art generator's outputs.
  file(STRINGS "${rc}" rc_lines REGEX "^[ \t]*[A-Za-z0-9_]+[ \t]+(BITMAP|RCDATA)[ \t]+\"")
  set(art_files "")
  foreach(line IN LISTS rc_lines)
    string(REGEX REPLACE "^.*\"([^\"]+)\".*$" "\\1" file "${line}")
    list(APPEND art_files "${art_dir}/${file}")
  endforeach()
  if(NOT TARGET ${GAUGE_ART}_art)
    add_custom_command(
      OUTPUT ${art_files}
      COMMAND ${CMAKE_COMMAND} -E env "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/cmake/lsan.supp"
              ${WEXA_ARTGEN} ${GAUGE_ART} "${art_dir}"
      DEPENDS ${WEXA_ARTGEN_DEPENDS}
      COMMENT "Drawing the pictures of ${GAUGE_ART}"
      VERBATIM)
    add_custom_target(${GAUGE_ART}_art DEPENDS ${art_files})
  endif()

  set(native_dir "${WEXA_NATIVE_GAUGE_DIR}")
  if(GAUGE_TEST)
    set(native_dir "${CMAKE_BINARY_DIR}/test-gauges")
  endif()
  if(WIN32)
    set(WEXA_GAUGE_NAME ${name})
    set(def "${CMAKE_CURRENT_BINARY_DIR}/${name}.def")
    configure_file("${CMAKE_SOURCE_DIR}/cmake/module.def.in" "${def}" @ONLY)
    wexa_version_resource(${name} "${GAUGE_DESCRIPTION}" version_rc)
    add_library(${name} MODULE ${GAUGE_SOURCES} "${rc}" "${version_rc}" "${def}")
    set_source_files_properties("${rc}" PROPERTIES OBJECT_DEPENDS "${art_files}")
    target_include_directories(${name} PRIVATE "${art_dir}")
    set_target_properties(${name} PROPERTIES PREFIX "" SUFFIX ".gau" LIBRARY_OUTPUT_DIRECTORY "${WEXA_DIST_DIR}")
    # Nothing of the C++ runtime may be needed at load: link it in, strip.
    # Sections nothing reaches from the exports or the entry routine are left out.
    # The module's entry is the frame's DllMain itself: no gauge has static
    # constructors, thread-local data or runtime relocations, so the MinGW
    # start-up code that would serve them (half of a small module) stays out;
    # msvcrt.dll sets itself up when Windows loads it.
    target_link_options(${name} PRIVATE -static -static-libgcc -static-libstdc++ -s -Wl,--gc-sections
                        -nostartfiles -Wl,--entry,_DllMain@12)
    wexa_image_base(${name})
  else()
    set(embedded "${CMAKE_CURRENT_BINARY_DIR}/${name}_resources.cpp")
    add_custom_command(
      OUTPUT "${embedded}"
      COMMAND wexa-rcembed "${rc}" "${art_dir}" "${embedded}"
      DEPENDS "${rc}" ${art_files} wexa-rcembed
      COMMENT "Embedding the resources of ${name}"
      VERBATIM)
    add_library(${name} MODULE ${GAUGE_SOURCES} "${embedded}")
    set_target_properties(${name} PROPERTIES PREFIX "" SUFFIX ".so" LIBRARY_OUTPUT_DIRECTORY "${native_dir}"
                                             CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
    target_link_libraries(${name} PRIVATE wexa_platform)
    # The gauge's C library file calls pass through the platform, which
    # reports faults on state files (see platform/native_files.h).
    target_link_options(${name} PRIVATE -Wl,--wrap=fopen,--wrap=fread,--wrap=ferror,--wrap=fwrite,--wrap=fclose)
  endif()
  add_dependencies(${name} ${GAUGE_ART}_art)
  target_link_libraries(${name} PRIVATE wexa_frame ${GAUGE_LIBRARIES})
  # Gauge code is plain records and routines: no exceptions, no RTTI.
  target_compile_options(${name} PRIVATE -Wall -Wextra -Wno-missing-field-initializers -fno-exceptions -fno-rtti)
  if(NOT GAUGE_TEST)
    set_property(GLOBAL APPEND PROPERTY WEXA_GAUGES ${name})
  endif()
endfunction()
