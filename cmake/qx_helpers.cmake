# qx_area_library(NAME DIR [LIBS ...]): a static library of every .cpp/.c below
# DIR, or an interface library while the area has headers only. The include
# root is engine/ (so code says "cstl/array", "foundation/string.h").
function(qx_area_library name dir)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.c)
  if(sources)
    add_library(${name} STATIC ${sources})
    set(scope PUBLIC)
  else()
    add_library(${name} INTERFACE)
    set(scope INTERFACE)
  endif()
  target_include_directories(${name} ${scope} ${PROJECT_SOURCE_DIR}/engine ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} ${scope} ${ARG_LIBS})
endfunction()

# qx_plugin(NAME SOURCES_DIR [STATICS FILE] [LIBS ...]): a plug-in shared
# object that exports only the three entry points, built from every source
# below SOURCES_DIR (a plug-in keeps its module statics there). STATICS adds
# the module-statics source of another folder.
function(qx_plugin name dir)
  cmake_parse_arguments(ARG "" "STATICS" "LIBS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.c)
  if(ARG_STATICS)
    list(APPEND sources ${ARG_STATICS})
  endif()
  add_library(${name} SHARED ${sources})
  set_target_properties(${name} PROPERTIES PREFIX "lib")
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/engine ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  target_link_options(${name} PRIVATE -Wl,--exclude-libs,ALL -Wl,-Bsymbolic -Wl,--no-undefined
                      -Wl,--version-script=${PROJECT_SOURCE_DIR}/plugins/exports.map)
endfunction()

# qx_test(PREFIX DIR [LIBS ...]): one GoogleTest executable per .cpp in DIR
# (PREFIX_<file stem>), so that one unfinished suite never blocks another.
# Files in DIR/support/ are linked into every executable of DIR.
function(qx_test prefix dir)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  file(GLOB support CONFIGURE_DEPENDS ${dir}/support/*.cpp)
  foreach(source ${sources})
    get_filename_component(stem ${source} NAME_WE)
    set(name ${prefix}_${stem})
    add_executable(${name} ${source} ${support})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/engine ${PROJECT_SOURCE_DIR}
                               ${PROJECT_SOURCE_DIR}/tests)
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock
                          Threads::Threads)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
  endforeach()
endfunction()
