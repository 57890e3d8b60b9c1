# Subsystem libraries: one folder, one static library, sources picked up from the folder. Each
# library links the layers below it that it uses, so nothing points up the layer list
# (base, platform, core, machine, ui, the features, app).
# EXCLUDE names a regular expression of sources that belong to a library of their own.
function(glint_subsystem name)
  cmake_parse_arguments(ARG "" "EXCLUDE" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${name}/*.cpp ${PROJECT_SOURCE_DIR}/src/${name}/*.c)
  list(FILTER srcs EXCLUDE REGEX "/src/app/main\\.cpp$")
  if(ARG_EXCLUDE)
    list(FILTER srcs EXCLUDE REGEX "${ARG_EXCLUDE}")
  endif()
  add_library(glint_${name} STATIC ${srcs})
  target_include_directories(glint_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(glint_${name} PUBLIC ${ARG_DEPS} Threads::Threads)
endfunction()
