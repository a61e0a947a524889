# What `cmake --install` puts under the prefix: the library's public headers below include/orla
# (folders kept, so a user includes <orla/model/workbook.h> as the library does; PREFIX/include
# is the include root), the library itself
# (the layer archives, or one liborla.so with -DBUILD_SHARED_LIBS=ON), the CMake package ORLA
# (target ORLA::orla), orla.pc, the programs and the desktop entry.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(ORLA_INCLUDE_ROOT "${CMAKE_INSTALL_INCLUDEDIR}")

# The headers a user of the library needs: the model and what it is made of, the exception
# classes a load or a calculation raises, and the CSV settings. Everything else (the formula
# engine's inside, the registry's inside, the format readers and writers) stays private.
file(GLOB ORLA_PUBLIC_HEADERS RELATIVE "${CMAKE_SOURCE_DIR}/src" CONFIGURE_DEPENDS
  "${CMAKE_SOURCE_DIR}/src/base/*.h"
  "${CMAKE_SOURCE_DIR}/src/numformat/*.h"
  "${CMAKE_SOURCE_DIR}/src/model/*.h")
list(APPEND ORLA_PUBLIC_HEADERS
  formula/exceptions.h io/csv.h io/csv_document.h io/typed_text.h io/reader_writer.h)
# The upper layers' sources that define what those headers declare; the shared library exports
# their symbols and hides the rest of those layers.
set(ORLA_PUBLIC_UPPER_SOURCES io/csv.cpp io/csv_document.cpp io/reader_writer.cpp
  io/reader_writer_model.cpp)
# Packages the public headers include.
set(ORLA_PUBLIC_PACKAGES absl::flat_hash_map absl::flat_hash_set absl::btree absl::hash)
set(ORLA_PUBLIC_PACKAGES_PC "absl_flat_hash_map absl_flat_hash_set absl_btree absl_hash")
# A library built with the sanitizers cannot be linked without their run-time; its package says so.
set(ORLA_USAGE_FLAGS)
if(ORLA_SANITIZE)
  set(ORLA_USAGE_FLAGS ${ORLA_SANITIZE_FLAGS})
endif()

set(layer_libs)
foreach(layer ${ORLA_LAYERS})
  list(APPEND layer_libs orla_${layer})
endforeach()

if(BUILD_SHARED_LIBS)
  # One liborla made of the layers' objects, all of them. The upper layers are compiled with hidden
  # symbols except where they implement a public header; hidden inline members too, since the
  # standard containers over internal types would be exported otherwise.
  foreach(layer formula io formats)
    file(GLOB_RECURSE files CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/src/${layer}/*.cpp")
    foreach(file ${files})
      file(RELATIVE_PATH rel "${CMAKE_SOURCE_DIR}/src" "${file}")
      if(NOT rel IN_LIST ORLA_PUBLIC_UPPER_SOURCES)
        set_property(SOURCE ${file} TARGET_DIRECTORY orla_${layer}
                     APPEND PROPERTY COMPILE_OPTIONS -fvisibility=hidden -fvisibility-inlines-hidden)
      endif()
    endforeach()
  endforeach()
  set(objects)
  set(packages)
  foreach(layer ${ORLA_LAYERS})
    list(APPEND objects $<TARGET_OBJECTS:orla_${layer}>)
    list(APPEND packages ${ORLA_PACKAGES_${layer}})
  endforeach()
  add_library(orla_shared SHARED ${objects})
  set_target_properties(orla_shared PROPERTIES
    OUTPUT_NAME orla EXPORT_NAME orla LINKER_LANGUAGE CXX
    VERSION ${PROJECT_VERSION}.0 SOVERSION ${PROJECT_VERSION})
  list(REMOVE_DUPLICATES packages)
  target_link_libraries(orla_shared PRIVATE ${packages})
  target_link_libraries(orla_shared PUBLIC ${ORLA_PUBLIC_PACKAGES})
  target_include_directories(orla_shared INTERFACE
    $<BUILD_INTERFACE:${ORLA_BUILD_INCLUDE}> $<INSTALL_INTERFACE:${ORLA_INCLUDE_ROOT}>)
  target_compile_features(orla_shared INTERFACE cxx_std_20)
  target_compile_options(orla_shared INTERFACE $<INSTALL_INTERFACE:${ORLA_USAGE_FLAGS}>)
  target_link_options(orla_shared INTERFACE $<INSTALL_INTERFACE:${ORLA_USAGE_FLAGS}>)
  set(ORLA_INSTALLED_TARGETS orla_shared)
  set(ORLA_PACKAGE_SHARED ON)
  set(ORLA_PC_LIBS "-lorla")
  set(ORLA_PC_REQUIRES "${ORLA_PUBLIC_PACKAGES_PC}")
else()
  # The layer archives as they are; ORLA::orla bundles them with the linker options that keep the
  # layers' start-up files in the link.
  foreach(lib ${layer_libs})
    target_include_directories(${lib} INTERFACE $<INSTALL_INTERFACE:${ORLA_INCLUDE_ROOT}>)
  endforeach()
  set_target_properties(orla_core PROPERTIES EXPORT_NAME orla)
  target_compile_features(orla_core INTERFACE cxx_std_20)
  target_compile_options(orla_core INTERFACE $<INSTALL_INTERFACE:${ORLA_USAGE_FLAGS}>)
  target_link_options(orla_core INTERFACE $<INSTALL_INTERFACE:${ORLA_USAGE_FLAGS}>)
  set(ORLA_INSTALLED_TARGETS ${layer_libs} orla_core)
  set(ORLA_PACKAGE_SHARED OFF)
  set(ORLA_PC_LIBS)
  foreach(layer ${ORLA_LAYERS})
    if(ORLA_STARTUP_${layer})
      string(APPEND ORLA_PC_LIBS "-Wl,-u,${ORLA_STARTUP_${layer}} ")
    endif()
  endforeach()
  set(reversed ${layer_libs})
  list(REVERSE reversed)
  foreach(lib ${reversed})
    string(APPEND ORLA_PC_LIBS "-l${lib} ")
  endforeach()
  # Archives need every package at the user's link.
  set(ORLA_PC_REQUIRES
      "${ORLA_PUBLIC_PACKAGES_PC} icu-uc icu-i18n libpcre2-8 pugixml expat zlib libzip minizip uchardet")
endif()
string(REPLACE ";" " " ORLA_PC_USAGE_FLAGS "${ORLA_USAGE_FLAGS}")

install(TARGETS ${ORLA_INSTALLED_TARGETS} EXPORT ORLATargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
foreach(header ${ORLA_PUBLIC_HEADERS})
  get_filename_component(dir "${header}" DIRECTORY)
  install(FILES "${CMAKE_SOURCE_DIR}/src/${header}" DESTINATION "${ORLA_INCLUDE_ROOT}/orla/${dir}")
endforeach()

set(ORLA_CMAKE_DIR "${CMAKE_INSTALL_LIBDIR}/cmake/ORLA")
install(EXPORT ORLATargets NAMESPACE ORLA:: DESTINATION "${ORLA_CMAKE_DIR}")
configure_package_config_file("${CMAKE_SOURCE_DIR}/cmake/ORLAConfig.cmake.in"
  "${CMAKE_BINARY_DIR}/ORLAConfig.cmake" INSTALL_DESTINATION "${ORLA_CMAKE_DIR}")
# Before 1.0 a minor version may change the interface.
write_basic_package_version_file("${CMAKE_BINARY_DIR}/ORLAConfigVersion.cmake"
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion)
install(FILES "${CMAKE_BINARY_DIR}/ORLAConfig.cmake" "${CMAKE_BINARY_DIR}/ORLAConfigVersion.cmake"
  DESTINATION "${ORLA_CMAKE_DIR}")

file(RELATIVE_PATH ORLA_PC_TO_PREFIX "/prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/prefix")
string(REGEX REPLACE "/$" "" ORLA_PC_TO_PREFIX "${ORLA_PC_TO_PREFIX}")
configure_file("${CMAKE_SOURCE_DIR}/cmake/orla.pc.in" "${CMAKE_BINARY_DIR}/orla.pc" @ONLY)
install(FILES "${CMAKE_BINARY_DIR}/orla.pc" DESTINATION "${CMAKE_INSTALL_LIBDIR}/pkgconfig")

if(TARGET orla)
  install(TARGETS orla RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES "${CMAKE_SOURCE_DIR}/dist/orla.desktop"
          DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
  install(FILES "${CMAKE_SOURCE_DIR}/dist/orla.svg"
          DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps")
endif()
