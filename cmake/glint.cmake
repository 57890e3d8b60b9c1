# Subsystem libraries: one folder, one static library, sources picked up from the folder.
set(GLINT_SUBSYSTEMS base platform core machine ui printing files calibration network cloud settings app)

function(glint_subsystem name)
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${name}/*.cpp ${PROJECT_SOURCE_DIR}/src/${name}/*.c)
  list(FILTER srcs EXCLUDE REGEX "/src/app/main\\.cpp$")
  add_library(glint_${name} STATIC ${srcs} ${ARGN})
  target_include_directories(glint_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(glint_${name} PUBLIC lvgl_compat Threads::Threads PkgConfig::CJSON)
  target_compile_definitions(glint_${name} PRIVATE GLINT_SUBSYSTEM="${name}")
endfunction()

# The subsystems call each other both ways (the core calls neighbour services that log through
# the core), so executables link them as one group.
function(glint_link_program target)
  set(libs)
  foreach(s ${GLINT_SUBSYSTEMS})
    list(APPEND libs glint_${s})
  endforeach()
  string(REPLACE ";" "," libs_csv "${libs}")
  target_link_libraries(${target} PRIVATE "$<LINK_GROUP:RESCAN,${libs_csv}>" lvgl_compat Threads::Threads PkgConfig::CJSON ${CMAKE_DL_LIBS})
endfunction()
