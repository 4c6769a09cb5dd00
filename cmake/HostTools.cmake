# Tools that run on the build machine: the art generator (pictures and the
# click) and, for the native build, the resource embedder. In the native
# build they are ordinary targets; a cross build makes them with the build
# machine's own compiler in a tree of their own.
if(CMAKE_CROSSCOMPILING)
  set(host_tools_dir "${CMAKE_BINARY_DIR}/host-tools")
  file(GLOB_RECURSE artgen_sources CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/tools/artgen/*.cpp"
       "${CMAKE_SOURCE_DIR}/tools/artgen/*.h" "${CMAKE_SOURCE_DIR}/tools/artgen/CMakeLists.txt")
  set(WEXA_ARTGEN "${host_tools_dir}/wexa-artgen")
  add_custom_command(
    OUTPUT "${WEXA_ARTGEN}"
    COMMAND env -u CC -u CXX ${CMAKE_COMMAND} -S "${CMAKE_SOURCE_DIR}/tools/artgen" -B "${host_tools_dir}"
            -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
    COMMAND ${CMAKE_COMMAND} --build "${host_tools_dir}" --target wexa-artgen
    DEPENDS ${artgen_sources}
    COMMENT "Building the art generator for the build machine"
    VERBATIM)
  add_custom_target(wexa_host_artgen DEPENDS "${WEXA_ARTGEN}")
  set(WEXA_ARTGEN_DEPENDS wexa_host_artgen "${WEXA_ARTGEN}")
else()
  add_subdirectory(tools/artgen)
  add_library(wexa_rc_file STATIC tools/rcembed/rc_file.cpp)
  target_include_directories(wexa_rc_file PUBLIC "${CMAKE_SOURCE_DIR}/tools/rcembed")
  add_executable(wexa-rcembed tools/rcembed/rcembed.cpp)
  target_link_libraries(wexa-rcembed PRIVATE wexa_rc_file)
  set(WEXA_ARTGEN $<TARGET_FILE:wexa-artgen>)
  set(WEXA_ARTGEN_DEPENDS wexa-artgen)
endif()
