# torvane_add_library(NAME DIR DEPS...): one shared library from every source in DIR
# (recursively); headers keep the OpenSim include layout relative to the project root.
function(torvane_add_library name dir)
  file(GLOB_RECURSE _sources CONFIGURE_DEPENDS "${dir}/*.cpp")
  file(GLOB_RECURSE _headers CONFIGURE_DEPENDS "${dir}/*.h")
  if(NOT _sources)
    set(_stub "${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp")
    if(NOT EXISTS "${_stub}")
      file(WRITE "${_stub}" "// ${name} has no sources yet\n")
    endif()
    set(_sources "${_stub}")
  endif()
  add_library(${name} SHARED ${_sources} ${_headers})
  add_library(Torvane::${name} ALIAS ${name})
  target_include_directories(${name} PUBLIC
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/library>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  target_include_directories(${name} SYSTEM PUBLIC $<BUILD_INTERFACE:${Simbody_INCLUDE_DIR}>)
  target_link_libraries(${name} PUBLIC ${ARGN})
  target_compile_options(${name} PRIVATE ${TORVANE_WARNINGS})
  # Inline member functions (ours and the copies of Simbody's that the compiler emits) stay
  # inside each library: exported, they would fill every program's start with symbol lookups,
  # and a copy of one of Simbody's would take the place of Simbody's own inside Simbody (ELF
  # interposition). Our own functions are called within a library without going through the
  # symbol table. Neither changes a name the headers declare.
  target_compile_options(${name} PRIVATE -fvisibility-inlines-hidden)
  target_link_options(${name} PRIVATE -Wl,-Bsymbolic-functions -Wl,-O1)
  # Simbody's headers define much of SimTK::State inline, and the layout of its internals depends
  # on NDEBUG. The installed Simbody libraries are built without NDEBUG, so every translation unit
  # that sees Simbody's headers must be too, or inline code and library disagree about the State's
  # memory layout. Users of these libraries inherit it.
  target_compile_options(${name} PUBLIC -UNDEBUG)
  set_target_properties(${name} PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
  # The libraries find each other beside themselves, in the build tree as installed: one search
  # path, never rewritten at install. (A build path padded for a longer install path holds empty
  # entries, and the loader reads an empty entry as the current folder: a library lying there
  # would be loaded in place of Simbody's or pugixml's.)
  set_target_properties(${name} PROPERTIES INSTALL_RPATH "$ORIGIN" BUILD_WITH_INSTALL_RPATH ON)
endfunction()
